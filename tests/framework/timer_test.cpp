#include <gtest/gtest.h>

#include "framework/D3DUtil.h"
#include "framework/platform/clock.h"

namespace {

// Drives the timer's clock by hand.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_timerState = TimerState{};
    SetTimeOfDaySource([this] { return now; });
  }
  void TearDown() override { SetTimeOfDaySource({}); }
  double now = 1000.0;
};

TEST_F(TimerTest, FirstResumeStartsTheClock) {
  EXPECT_FLOAT_EQ(D3DUtil_Timer(Resume), 1000.0f);
  now = 1002.5;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(RunTime), 2.5f);
  EXPECT_FLOAT_EQ(D3DUtil_Timer(ClockTime), 1002.5f);
}

TEST_F(TimerTest, ResetThenRunTimeAndElapsed) {
  EXPECT_EQ(D3DUtil_Timer(ResetClock), 0.0f);
  // Right after a reset LastElapsed is 0, so Elapsed gives the whole clock reading.
  now = 1001.0;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(RunTime), 1.0f);
  EXPECT_FLOAT_EQ(D3DUtil_Timer(Elapsed), 1001.0f);
  now = 1001.25;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(Elapsed), 0.25f);
  EXPECT_FLOAT_EQ(D3DUtil_Timer(Elapsed), 0.0f);
}

TEST_F(TimerTest, PauseIsNotCountedInRunTimeOrElapsed) {
  D3DUtil_Timer(ResetClock);
  now = 1003.0;
  D3DUtil_Timer(Elapsed);
  D3DUtil_Timer(Pause);
  now = 1005.0;  // two seconds paused
  D3DUtil_Timer(Resume);
  now = 1006.0;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(RunTime), 4.0f);  // 6 s of wall time, 2 paused
  EXPECT_FLOAT_EQ(D3DUtil_Timer(Elapsed), 1.0f);
}

TEST_F(TimerTest, RunTimeKeepsGoingWhilePausedAndStepAdvancesATenth) {
  D3DUtil_Timer(ResetClock);
  now = 1001.0;
  D3DUtil_Timer(Pause);
  now = 1004.0;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(RunTime), 4.0f);
  D3DUtil_Timer(Step);
  EXPECT_NEAR(D3DUtil_Timer(RunTime), 1.1f, 1e-4);
}

TEST_F(TimerTest, UnknownCommandsReadTheClockAndChangeNothing) {
  D3DUtil_Timer(ResetClock);
  const TimerState before = g_timerState;
  for (std::int32_t code : {0, 8, -1}) {
    std::int32_t command = code;
    EXPECT_FLOAT_EQ(D3DUtil_Timer(command), 1000.0f);
    EXPECT_EQ(command, code);
  }
  EXPECT_EQ(before.BaseTime, g_timerState.BaseTime);
  EXPECT_EQ(before.PauseTime, g_timerState.PauseTime);
  EXPECT_EQ(before.LastElapsed, g_timerState.LastElapsed);
}

TEST_F(TimerTest, MidnightRollOverTurnsAnyCommandIntoAReset) {
  now = 86399.5;
  D3DUtil_Timer(Resume);
  D3DUtil_Timer(Elapsed);
  now = 0.25;  // after midnight
  std::int32_t command = ClockTime;
  EXPECT_EQ(D3DUtil_Timer(command), 0.0f);
  EXPECT_EQ(command, ResetClock);
  EXPECT_FLOAT_EQ(g_timerState.BaseTime, 0.25f);
  now = 1.25;
  EXPECT_FLOAT_EQ(D3DUtil_Timer(RunTime), 1.0f);
}

}  // namespace
