// The replaceable hooks the platform declarations carry: the factories of the
// root and D3DX objects, and the time-of-day clock.
#include <chrono>
#include <ctime>
#include <utility>

#include "clock.h"
#include "dx8.h"

namespace {
DirectX8Factory& rootFactory() {
  static DirectX8Factory factory;
  return factory;
}
D3DX8Factory& d3dxFactory() {
  static D3DX8Factory factory;
  return factory;
}
std::function<double()>& clockSource() {
  static std::function<double()> source;
  return source;
}

double systemTimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction = duration<double>(now.time_since_epoch()).count() - double(seconds);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}
}  // namespace

void InstallPlatform(DirectX8Factory root, D3DX8Factory d3dx) {
  rootFactory() = std::move(root);
  d3dxFactory() = std::move(d3dx);
}

std::shared_ptr<DirectX8> CreateDirectX8() { return rootFactory() ? rootFactory()() : nullptr; }

std::shared_ptr<D3DX8> CreateD3DX8() { return d3dxFactory() ? d3dxFactory()() : nullptr; }

double TimeOfDaySeconds() { return clockSource() ? clockSource()() : systemTimeOfDay(); }

void SetTimeOfDaySource(std::function<double()> source) { clockSource() = std::move(source); }
