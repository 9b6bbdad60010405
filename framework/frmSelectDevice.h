// The Change Device dialog: the user picks the adapter, the device type and
// windowed or fullscreen rendering with a display mode; OK resets the device
// or, for another adapter or device type, creates a new one.
#pragma once

#include <cstdint>

#include "framework/D3DApp.h"
#include "framework/platform/gui.h"

class frmSelectDevice : public gui::Dialog {
 public:
  frmSelectDevice();

  void Load() override;

  // Mode list text: "640 x 480 x 32"; 32 for formats 20, 21, 22, else 16.
  static std::string ModeText(std::int32_t width, std::int32_t height, std::int32_t format);

 private:
  friend void SelectDevice(D3DAppCallback* callback);

  void FillAdapterList();
  void FillDeviceList(std::int32_t adapter);
  void FillModeList(std::int32_t adapter, std::int32_t deviceType);
  std::int32_t SelectedDeviceType() const;

  void cboAdapter_Click();
  void cboDevice_Click();
  void optRenderingMode_Click(int index);
  void cmdOK_Click();
  void cmdCancel_Click();

  D3DAppCallback* callback = nullptr;  // while the dialog is open

  gui::ComboBox* cboAdapter;
  gui::ComboBox* cboDevice;
  gui::OptionButton* optWindow;
  gui::OptionButton* optFullscreen;
  gui::ComboBox* cboFullScreenMode;
};

// Shows the dialog modally over a windowed device and returns when it closed.
void SelectDevice(D3DAppCallback* callback);
