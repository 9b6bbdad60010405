// Enumeration of adapters, device types, accepted display formats and
// fullscreen modes into g_adapterList.
#include <algorithm>

#include "framework/D3DInit.h"

namespace {

DeviceInfo& deviceOf(std::int32_t adapter, std::int32_t deviceType) {
  return g_adapterList.at(static_cast<std::size_t>(adapter)).Devices.at(static_cast<std::size_t>(deviceType));
}

D3DDISPLAYMODE adapterMode(std::int32_t adapter, UINT index) {
  D3DDISPLAYMODE mode{};
  D3DCheck(g_direct3d->EnumAdapterModes(static_cast<UINT>(adapter), index, &mode), "EnumAdapterModes");
  return mode;
}

bool meetsMinimumSize(const D3DDISPLAYMODE& mode) { return mode.Width >= 640 && mode.Height >= 400; }

}  // namespace

void D3DEnum_ClearAdapters() {
  g_appCallback = nullptr;
  g_adapterList.assign(1, AdapterInfo{});
}

bool D3DEnum_BuildAdapterList(D3DAppCallback* callback) {
  D3DEnum_ClearAdapters();
  try {
    if (!g_dxRoot) g_dxRoot = CreateDirectX8();
    if (!g_dxRoot) return false;
    if (!g_direct3d) g_direct3d = g_dxRoot->Direct3DCreate();
    if (!g_direct3d) return false;
    if (!g_d3dxUtil) g_d3dxUtil = CreateD3DX8();
    if (!g_d3dxUtil) return false;

    g_appCallback = callback;
    g_adapterCount = static_cast<std::int32_t>(g_direct3d->GetAdapterCount());
    g_adapterList.assign(static_cast<std::size_t>(std::max(g_adapterCount, 1)), AdapterInfo{});

    for (std::int32_t a = 0; a < g_adapterCount; ++a) {
      D3DEnum_CollectFormats(a, D3DDEVTYPE_HAL);
      D3DEnum_CollectFormats(a, D3DDEVTYPE_REF);
      D3DEnum_CollectModes(a, D3DDEVTYPE_HAL);
      D3DEnum_CollectModes(a, D3DDEVTYPE_REF);
      D3DCheck(g_direct3d->GetAdapterIdentifier(static_cast<UINT>(a), 0, &g_adapterList[a].Identifier),
               "GetAdapterIdentifier");
    }
    return true;
  } catch (const D3DError&) {
    return false;
  }
}

void D3DEnum_CollectFormats(std::int32_t adapter, std::int32_t deviceType) {
  DeviceInfo& d = deviceOf(adapter, deviceType);
  d.FormatCount = 0;
  const UINT modeCount = g_direct3d->GetAdapterModeCount(static_cast<UINT>(adapter));
  d.Formats.assign(modeCount, FormatInfo{});

  for (UINT i = 0; i < modeCount; ++i) {
    const D3DDISPLAYMODE mode = adapterMode(adapter, i);
    // A rejected format is not remembered, so it is checked again at its next mode.
    if (D3DEnum_FormatBehavior(adapter, deviceType, mode.Format) != -1) continue;
    VBBool fullscreenOK = VB_FALSE;
    VBBool windowedOK = VB_FALSE;
    const std::int32_t behavior =
        D3DEnum_CheckFormat(adapter, deviceType, mode.Format, fullscreenOK, windowedOK);
    if (behavior == -1) continue;
    d.Formats[d.FormatCount++] = FormatInfo{mode.Format, behavior, fullscreenOK, windowedOK};
  }
}

void D3DEnum_CollectModes(std::int32_t adapter, std::int32_t deviceType) {
  DeviceInfo& d = deviceOf(adapter, deviceType);
  d.ModeCount = 0;
  const UINT modeCount = g_direct3d->GetAdapterModeCount(static_cast<UINT>(adapter));
  d.Modes.assign(modeCount, ModeInfo{});
  D3DCheck(g_direct3d->GetAdapterDisplayMode(static_cast<UINT>(adapter), &g_adapterList[adapter].DesktopMode),
           "GetAdapterDisplayMode");

  for (UINT i = 0; i < modeCount; ++i) {
    const D3DDISPLAYMODE mode = adapterMode(adapter, i);
    if (!meetsMinimumSize(mode)) continue;
    if (D3DEnum_IndexOfMode(adapter, deviceType, mode) != -1) continue;
    const std::int32_t behavior = D3DEnum_FormatBehavior(adapter, deviceType, mode.Format);
    if (behavior == -1) continue;
    d.Modes[d.ModeCount++] = ModeInfo{static_cast<std::int32_t>(mode.Width),
                                      static_cast<std::int32_t>(mode.Height), mode.Format, behavior};
  }
}

std::int32_t D3DEnum_IndexOfMode(std::int32_t adapter, std::int32_t deviceType, const D3DDISPLAYMODE& mode) {
  const DeviceInfo& d = deviceOf(adapter, deviceType);
  for (std::int32_t i = 0; i < d.ModeCount; ++i) {
    const ModeInfo& m = d.Modes[i];
    if (m.Width == static_cast<std::int32_t>(mode.Width) &&
        m.Height == static_cast<std::int32_t>(mode.Height) && m.Format == mode.Format)
      return i;
  }
  return -1;
}

std::int32_t D3DEnum_FormatBehavior(std::int32_t adapter, std::int32_t deviceType, std::int32_t format) {
  const DeviceInfo& d = deviceOf(adapter, deviceType);
  for (std::int32_t i = 0; i < d.FormatCount; ++i)
    if (d.Formats[i].Format == format) return d.Formats[i].Behavior;
  return -1;
}

std::int32_t D3DEnum_CheckFormat(std::int32_t adapter, std::int32_t deviceType, std::int32_t format,
                                 VBBool& bFullscreenOK, VBBool& bWindowedOK) {
  const auto a = static_cast<UINT>(adapter);
  const auto type = static_cast<D3DDEVTYPE>(deviceType);
  const auto f = static_cast<D3DFORMAT>(format);
  bFullscreenOK = VB_TRUE;
  bWindowedOK = VB_TRUE;
  if (g_direct3d->CheckDeviceType(a, type, f, f, FALSE) != D3D_OK) bFullscreenOK = VB_FALSE;
  if (g_direct3d->CheckDeviceType(a, type, f, f, TRUE) != D3D_OK) bWindowedOK = VB_FALSE;
  if (!bFullscreenOK && !bWindowedOK) return -1;

  if (FAILED(g_direct3d->GetDeviceCaps(a, type, &g_deviceCaps))) return -1;
  g_adapterList.at(static_cast<std::size_t>(adapter)).Caps = g_deviceCaps;
  if (!g_appCallback) return D3DCREATE_SOFTWARE_VERTEXPROCESSING;

  if ((g_deviceCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
      g_appCallback->VerifyDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING, format))
    return D3DCREATE_HARDWARE_VERTEXPROCESSING;
  if (!g_appCallback->VerifyDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)) return -1;
  return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}
