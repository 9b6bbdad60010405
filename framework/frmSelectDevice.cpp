#include "framework/frmSelectDevice.h"

#include <exception>
#include <string>

#include "framework/D3DInit.h"
#include "framework/D3DUtil.h"

namespace {

// Adapter names end at the first zero byte of the identifier's description.
std::string adapterName(const D3DADAPTER_IDENTIFIER8& id) {
  std::size_t length = 0;
  while (length < sizeof id.Description && id.Description[length] != '\0') ++length;
  return std::string(id.Description, length);
}

}  // namespace

frmSelectDevice::frmSelectDevice()
    : gui::Dialog("Select Device", 5865, 2805, gui::StartUpPosition::WindowsDefault) {
  gui::Frame& device = AddFrame("fraDevice", "Rendering device", 120, 120, 4575, 1095);
  AddLabel("lblAdapter", "&Adapter:", 360, 300, 0, 0, gui::Alignment::Left, &device);
  cboAdapter = &AddComboBox("cboAdapter", 1440, 240, 2775, 315, &device);
  AddLabel("lblDevice", "D3D &device:", 360, 660, 0, 0, gui::Alignment::Left, &device);
  cboDevice = &AddComboBox("cboDevice", 1440, 600, 2775, 315, &device);

  gui::Frame& mode = AddFrame("fraMode", "Rendering Mode", 120, 1320, 4575, 1335);
  optWindow = &AddOptionButton("optRenderingMode", 0, "Use desktop &window", 240, 240, 1815, 375, &mode);
  optFullscreen = &AddOptionButton("optRenderingMode", 1, "&Fullscreen mode", 240, 690, 1455, 375, &mode);
  cboFullScreenMode = &AddComboBox("cboFullScreenMode", 2040, 720, 2295, 315, &mode);

  gui::CommandButton& ok = AddCommandButton("cmdOK", "OK", 4800, 240, 975, 375, true, false);
  gui::CommandButton& cancel = AddCommandButton("cmdCancel", "Cancel", 4800, 720, 975, 375, false, false);

  optWindow->SetValue(true);
  cboFullScreenMode->SetEnabled(false);

  cboAdapter->SetClickHandler([this] { cboAdapter_Click(); });
  cboDevice->SetClickHandler([this] { cboDevice_Click(); });
  optWindow->SetClickHandler([this](int index) { optRenderingMode_Click(index); });
  optFullscreen->SetClickHandler([this](int index) { optRenderingMode_Click(index); });
  ok.SetClickHandler([this] { cmdOK_Click(); });
  cancel.SetClickHandler([this] { cmdCancel_Click(); });
}

std::string frmSelectDevice::ModeText(std::int32_t width, std::int32_t height, std::int32_t format) {
  const bool bits32 = format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
  return std::to_string(width) + " x " + std::to_string(height) + " x " + (bits32 ? "32" : "16");
}

void frmSelectDevice::Load() {
  FillAdapterList();
  FillDeviceList(g_currentAdapter);
  FillModeList(g_currentAdapter, g_adapterList.at(static_cast<std::size_t>(g_currentAdapter)).DeviceType);
}

void frmSelectDevice::FillAdapterList() {
  cboAdapter->Clear();
  for (std::int32_t i = 0; i < g_adapterCount; ++i)
    cboAdapter->AddItem(adapterName(g_adapterList[i].Identifier));
  if (g_currentAdapter >= 0 && g_currentAdapter < cboAdapter->ListCount())
    cboAdapter->SetListIndex(g_currentAdapter);
}

void frmSelectDevice::FillDeviceList(std::int32_t adapter) {
  cboDevice->Clear();
  cboDevice->AddItem("HAL");
  cboDevice->AddItem("REF");
  const bool reference = g_adapterList.at(static_cast<std::size_t>(adapter)).bReference != VB_FALSE;
  cboDevice->SetListIndex(reference ? 1 : 0);
}

void frmSelectDevice::FillModeList(std::int32_t adapter, std::int32_t deviceType) {
  cboFullScreenMode->Clear();
  const AdapterInfo& a = g_adapterList.at(static_cast<std::size_t>(adapter));
  if (deviceType < 0 || deviceType > 2) return;
  const DeviceInfo& d = a.Devices[static_cast<std::size_t>(deviceType)];
  for (std::int32_t i = 0; i < d.ModeCount; ++i)
    cboFullScreenMode->AddItem(ModeText(d.Modes[i].Width, d.Modes[i].Height, d.Modes[i].Format));
  if (cboFullScreenMode->ListCount() > 0 && d.CurrentMode >= 0 &&
      d.CurrentMode < cboFullScreenMode->ListCount())
    cboFullScreenMode->SetListIndex(d.CurrentMode);
}

std::int32_t frmSelectDevice::SelectedDeviceType() const {
  return cboDevice->ListIndex() == 1 ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
}

void frmSelectDevice::cboAdapter_Click() {
  if (cboAdapter->ListIndex() < 0) return;
  FillModeList(cboAdapter->ListIndex(), SelectedDeviceType());
}

void frmSelectDevice::cboDevice_Click() { cboAdapter_Click(); }

void frmSelectDevice::optRenderingMode_Click(int index) { cboFullScreenMode->SetEnabled(index == 1); }

void frmSelectDevice::cmdCancel_Click() {
  callback = nullptr;
  Close();
}

void frmSelectDevice::cmdOK_Click() {
  const std::int32_t a = cboAdapter->ListIndex();
  const std::int32_t m = cboFullScreenMode->ListIndex();
  const bool adapterChanged = a != g_currentAdapter;
  const bool wasReference =
      g_adapterList.at(static_cast<std::size_t>(g_currentAdapter)).bReference != VB_FALSE;
  const std::int32_t t = SelectedDeviceType();
  const bool deviceChanged = (t == D3DDEVTYPE_REF && !wasReference) || (t == D3DDEVTYPE_HAL && wasReference);
  const bool windowed = !optFullscreen->Value();
  D3DAppCallback* app = callback;

  if (adapterChanged || deviceChanged) {
    g_device.reset();
    D3DUtil_ResetTextureCache();
    SkipOnFailure([&] { app->InvalidateDeviceObjects(); });
    SkipOnFailure([&] { app->DeleteDeviceObjects(); });
    SkipOnFailure([&] {
      if (windowed)
        D3DUtil_CreateWindowedDevice(g_focusWindow, a, t, true);
      else
        D3DUtil_InitFullscreen(g_focusWindow, a, m, t, true);
    });
    if (!g_device) {
      gui::MsgBox("No suitable device was found to initialize D3D. Application will now exit.",
                  gui::MsgBoxIcon::Error);
      gui::EndProgram();
    }
    SkipOnFailure([&] { app->InitDeviceObjects(); });
    SkipOnFailure([&] { app->RestoreDeviceObjects(); });
  } else {
    SkipOnFailure([&] { app->InvalidateDeviceObjects(); });
    SkipOnFailure([&] {
      if (windowed)
        D3DUtil_ResizeWindowed(g_focusWindow);
      else
        D3DUtil_ChangeFullscreenMode(g_focusWindow, m);
    });
    SkipOnFailure([&] { app->RestoreDeviceObjects(); });
  }
  Close();
}

void SelectDevice(D3DAppCallback* callback) {
  if (!callback) return;
  frmSelectDevice dialog;
  dialog.callback = callback;
  if (g_presentParams.Windowed == 0) {
    callback->InvalidateDeviceObjects();
    D3DUtil_ResetToWindowed();  // a failure here still shows the dialog
    callback->RestoreDeviceObjects();
  }
  dialog.ShowModal();
  dialog.callback = nullptr;
}
