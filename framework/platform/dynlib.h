// Loading shared libraries that ship beside the program. A library is looked
// for in the running program's own folder and nowhere else: never in the
// current folder, never through LD_LIBRARY_PATH or the system's search path,
// so nobody but whoever installed the program decides which code is loaded.
// Failures are reported as plain sentences naming what is missing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dynlib {

// The folder of the running program's executable, without a trailing slash.
// Empty when the system cannot tell (no /proc).
std::string ProgramFolder();

// A loaded library; unloaded when the last copy of the handle goes away.
class Library {
 public:
  // Loads `fileName` (a plain file name such as "libcolorsel.so", no folder
  // part) from ProgramFolder(). On failure the library is not loaded and
  // Error() says why, e.g. "libcolorsel.so was not found in /opt/pexwick/bin".
  static Library LoadFromProgramFolder(std::string_view fileName);

  Library() = default;

  bool IsLoaded() const { return handle_ != nullptr; }
  // Why loading or the last FindSymbol failed; empty after a success.
  const std::string& Error() const { return error_; }
  // The absolute path loaded or tried.
  const std::string& Path() const { return path_; }

  // The address of an exported symbol, or null with Error() set, e.g.
  // "rt_choose_color is missing from /opt/pexwick/bin/libcolorsel.so".
  void* FindSymbol(std::string_view name);

  // FindSymbol for a function of type Fn (e.g. Find<rt_choose_color_fn>).
  template <typename Fn>
  Fn* Find(std::string_view name) {
    return reinterpret_cast<Fn*>(FindSymbol(name));
  }

 private:
  std::shared_ptr<void> handle_;
  std::string path_;
  std::string error_;
};

}  // namespace dynlib
