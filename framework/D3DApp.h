// The application callback object the framework talks back through, and the
// error type framework and application code throw when a platform call fails
// in a step whose failure is passed on to the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "framework/platform/d3d8.h"
#include "framework/platform/gui.h"

class D3DAppCallback {
 public:
  virtual ~D3DAppCallback() = default;
  // usageflags: candidate behaviour flags (64 hardware or 32 software vertex
  // processing); format: display format number. True accepts the pair.
  virtual bool VerifyDevice(std::int32_t usageflags, std::int32_t format) = 0;
  virtual void InitDeviceObjects() = 0;
  virtual void RestoreDeviceObjects() = 0;
  virtual void InvalidateDeviceObjects() = 0;
  virtual void DeleteDeviceObjects() = 0;
};

// A failed platform call, carrying its HRESULT.
class D3DError : public std::runtime_error {
 public:
  D3DError(HRESULT result, const std::string& what);
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Throws D3DError when result is a failure; `what` names the call.
void D3DCheck(HRESULT result, const char* what);

// Booleans stored in shared records: 16-bit, true = -1.
using VBBool = std::int16_t;
constexpr VBBool VB_TRUE = -1;
constexpr VBBool VB_FALSE = 0;
constexpr VBBool ToVBBool(bool value) { return value ? VB_TRUE : VB_FALSE; }

// Runs one step of a sequence whose failing steps are skipped: an exception
// ends the step and the caller goes on. Ending the program is not a failure
// to skip.
template <typename Step>
void SkipOnFailure(Step&& step) {
  try {
    step();
  } catch (const gui::ProgramEnded&) {
    throw;
  } catch (const std::exception&) {
  }
}
