// The frame timer: a pausable clock over the time of day.
#include "framework/D3DUtil.h"
#include "framework/platform/clock.h"

TimerState g_timerState{};

namespace {
float readClock() { return static_cast<float>(TimeOfDaySeconds()); }
}  // namespace

float D3DUtil_Timer(std::int32_t& command) {
  TimerState& s = g_timerState;
  if (readClock() < s.LastElapsed) command = ResetClock;
  const double t = readClock();

  switch (command) {
    case ResetClock:
      s.BaseTime = static_cast<float>(t);
      s.PauseTime = 0;
      s.LastElapsed = 0;
      return 0;
    case Resume:
      s.BaseTime = static_cast<float>(t + s.BaseTime - s.PauseTime);
      s.LastElapsed = static_cast<float>(t + s.LastElapsed - s.PauseTime);
      s.PauseTime = 0;
      return static_cast<float>(t);
    case Pause:
      s.PauseTime = static_cast<float>(t);
      return static_cast<float>(t);
    case Step:
      s.BaseTime = static_cast<float>((t + s.BaseTime) - (s.PauseTime + 0.1));
      return static_cast<float>(t);
    case RunTime:
      return static_cast<float>(t - s.BaseTime);
    case Elapsed: {
      const double elapsed = t - s.LastElapsed;
      s.LastElapsed = static_cast<float>(t);
      return elapsed < 0 ? 0.0f : static_cast<float>(elapsed);
    }
    case ClockTime:
    default:
      return static_cast<float>(t);
  }
}

float D3DUtil_Timer(TimerCommand command) {
  std::int32_t code = command;
  return D3DUtil_Timer(code);
}
