// The colour chooser's loader: the library is looked up at the first colour
// command rather than at start-up, so a program without it still starts and
// only the colour commands are affected.
#include "sample/ColorChooser.h"

#include "framework/platform/gui.h"

ColorChooser::ColorChooser(std::string_view libraryName, std::string_view functionName)
    : libraryName_(libraryName), functionName_(functionName) {}

ColorChooser::ChooseFunction* ColorChooser::load(std::string& error) {
  if (choose_ != nullptr) return choose_;
  if (!library_.IsLoaded()) library_ = dynlib::Library::LoadFromProgramFolder(libraryName_);
  if (!library_.IsLoaded()) {
    error = library_.Error();
    return nullptr;
  }
  choose_ = library_.Find<ChooseFunction>(functionName_);
  if (choose_ == nullptr) error = library_.Error();
  return choose_;
}

bool ColorChooser::Choose(HWND owner, std::uint32_t& colour) {
  std::string error;
  ChooseFunction* choose = load(error);
  if (choose == nullptr) {
    gui::MsgBox("The colour chooser is not available.\r\n" + error, gui::MsgBoxIcon::Error);
    return false;
  }
  colour = choose(owner, colour);
  return true;
}

bool ChooseColor(HWND owner, std::uint32_t& colour) {
  static ColorChooser chooser(kColorSelLibraryName, kColorSelFunctionName);
  return chooser.Choose(owner, colour);
}
