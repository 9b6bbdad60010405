// The scene's device objects, the frame's rendering and the commands that
// change the scene's colours and line pattern.
#include "framework/D3DInit.h"
#include "sample/frmMain.h"

bool frmMain::VerifyDevice(std::int32_t, std::int32_t) { return true; }

void frmMain::InitDeviceObjects() {}

void frmMain::RestoreDeviceObjects() {}

void frmMain::InvalidateDeviceObjects() {
  m_gridBuffer.reset();
  m_circleBuffer.reset();
  m_font.reset();
}

void frmMain::DeleteDeviceObjects() { m_deviceReady = false; }

bool frmMain::RenderScene() {
  if (!g_device || FAILED(g_device->TestCooperativeLevel())) return false;
  g_device->Clear(0, nullptr, D3DCLEAR_TARGET, m_backgroundColor, 1.0f, 0);
  return true;
}

void frmMain::mnuLinePattern_Click() {}
void frmMain::mnuBackgroundColor_Click() {}
void frmMain::mnuGridColor_Click() {}
void frmMain::mnuCircleColor_Click() {}
void frmMain::UpdateGridColor() {}
void frmMain::UpdateCircleColor() {}
