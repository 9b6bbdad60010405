// The device framework: enumeration of adapters, device types, formats and
// fullscreen modes into the shared records; device creation with fallback to
// the reference rasterizer; reset, resize and windowed/fullscreen switching;
// shutdown. All state is module-level, one instance each, as the application
// reads it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/D3DApp.h"
#include "framework/platform/d3d8.h"
#include "framework/platform/d3dx8.h"
#include "framework/platform/dx8.h"

struct ModeInfo {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Format;
  std::int32_t Behavior;
};

struct FormatInfo {
  std::int32_t Format;
  std::int32_t Behavior;  // D3DCREATE_HARDWARE_VERTEXPROCESSING or _SOFTWARE_
  VBBool bFullscreenOK;
  VBBool bWindowedOK;
};

struct DeviceInfo {
  std::int32_t ModeCount;
  std::vector<ModeInfo> Modes;  // room for one entry per adapter mode
  std::int32_t FormatCount;
  std::vector<FormatInfo> Formats;
  std::int32_t CurrentMode;
};

struct AdapterInfo {
  std::int32_t DeviceType;  // 0 until a device was created on the adapter
  D3DCAPS8 Caps;
  std::array<DeviceInfo, 3> Devices;  // indexed by device type; entry 0 unused
  D3DADAPTER_IDENTIFIER8 Identifier;
  D3DDISPLAYMODE DesktopMode;
  VBBool bWindowed;
  VBBool bReference;
};

// Framework state.
extern std::shared_ptr<DirectX8> g_dxRoot;
extern std::shared_ptr<D3DX8> g_d3dxUtil;
extern std::shared_ptr<IDirect3D8> g_direct3d;
extern std::shared_ptr<IDirect3DDevice8> g_device;
extern std::vector<AdapterInfo> g_adapterList;
extern std::int32_t g_adapterCount;
extern std::int32_t g_currentAdapter;
extern D3DAppCallback* g_appCallback;  // not owned
extern D3DCAPS8 g_deviceCaps;
extern std::int32_t g_deviceType;
extern std::int32_t g_behaviorFlags;
extern HWND g_focusWindow;
extern D3DPRESENT_PARAMETERS g_presentParams;
extern std::int32_t g_clientWidth;
extern std::int32_t g_clientHeight;
extern RECT g_windowRect;
extern D3DMATRIX g_identityMatrix;

// Enumeration.
bool D3DEnum_BuildAdapterList(D3DAppCallback* callback);
void D3DEnum_ClearAdapters();
void D3DEnum_CollectFormats(std::int32_t adapter, std::int32_t deviceType);
void D3DEnum_CollectModes(std::int32_t adapter, std::int32_t deviceType);
std::int32_t D3DEnum_IndexOfMode(std::int32_t adapter, std::int32_t deviceType, const D3DDISPLAYMODE& mode);
std::int32_t D3DEnum_FormatBehavior(std::int32_t adapter, std::int32_t deviceType, std::int32_t format);
std::int32_t D3DEnum_CheckFormat(std::int32_t adapter, std::int32_t deviceType, std::int32_t format,
                                 VBBool& bFullscreenOK, VBBool& bWindowedOK);

// Creation and shutdown.
bool D3DUtil_Init(HWND hWnd, bool bWindowed, std::int32_t adapter, std::int32_t mode, std::int32_t deviceType,
                  D3DAppCallback* callback);
bool D3DUtil_CreateWindowedDevice(HWND hWnd, std::int32_t adapter, std::int32_t deviceType,
                                  bool bAllowReference);
bool D3DUtil_InitFullscreen(HWND hWnd, std::int32_t adapter, std::int32_t mode, std::int32_t deviceType,
                            bool bAllowReference);
void D3DUtil_Shutdown();

// Reset, resize and display-mode switching (0 = success for the two switches).
std::int32_t D3DUtil_ResetToWindowed();
std::int32_t D3DUtil_ResetToFullscreen();
bool D3DUtil_ResizeWindowed(HWND hWnd);
bool D3DUtil_ChangeFullscreenMode(HWND hWnd, std::int32_t mode);
