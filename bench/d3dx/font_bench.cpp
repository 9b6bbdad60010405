// The text overlay as the program draws it every frame, on a 640 x 480 32-bit back buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/platform/d3dx8.h"
#include "runtime/d3dx/d3dx_object.h"

namespace {

// A back buffer in memory behind the device call the font uses.
class MemorySurface final : public IDirect3DSurface8 {
 public:
  MemorySurface(UINT width, UINT height, D3DFORMAT format)
      : width_(width),
        height_(height),
        format_(format),
        bytesPerPixel_(format == D3DFMT_X8R8G8B8 ? 4 : 2),
        pitch_(static_cast<INT>(width * bytesPerPixel_ + 12)),
        bits_(static_cast<std::size_t>(pitch_) * height) {}
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    *desc = {format_,
             D3DRTYPE_SURFACE,
             D3DUSAGE_RENDERTARGET,
             D3DPOOL_DEFAULT,
             UINT(bits_.size()),
             D3DMULTISAMPLE_NONE,
             width_,
             height_};
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
    if (locked_ || rect != nullptr) return D3DERR_INVALIDCALL;
    locked_ = true;
    *locked = {pitch_, bits_.data()};
    return D3D_OK;
  }
  HRESULT UnlockRect() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
  }

 private:
  UINT width_, height_;
  D3DFORMAT format_;
  UINT bytesPerPixel_;
  INT pitch_;
  std::vector<BYTE> bits_;
  bool locked_ = false;
};

class MemoryDevice final : public IDirect3DDevice8 {
 public:
  MemoryDevice(UINT width, UINT height, D3DFORMAT format)
      : backBuffer_(std::make_shared<MemorySurface>(width, height, format)) {}
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE,
                        std::shared_ptr<IDirect3DSurface8>* surface) override {
    if (index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = backBuffer_;
    return D3D_OK;
  }
  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  HRESULT GetDeviceCaps(D3DCAPS8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetDepthStencilSurface(std::shared_ptr<IDirect3DSurface8>*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                        std::shared_ptr<IDirect3DTexture8>*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, std::shared_ptr<IDirect3DVertexBuffer8>*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL,
                            std::shared_ptr<IDirect3DIndexBuffer8>*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetViewport(D3DVIEWPORT8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetMaterial(D3DMATERIAL8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetLight(DWORD, D3DLIGHT8*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT LightEnable(DWORD, BOOL) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetTexture(DWORD, std::shared_ptr<IDirect3DBaseTexture8>) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetTexture(DWORD, std::shared_ptr<IDirect3DBaseTexture8>*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT SetVertexShader(DWORD) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetVertexShader(DWORD*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT SetStreamSource(UINT, std::shared_ptr<IDirect3DVertexBuffer8>, UINT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT GetStreamSource(UINT, std::shared_ptr<IDirect3DVertexBuffer8>*, UINT*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT SetIndices(std::shared_ptr<IDirect3DIndexBuffer8>, UINT) override { return D3DERR_NOTAVAILABLE; }
  HRESULT GetIndices(std::shared_ptr<IDirect3DIndexBuffer8>*, UINT*) override { return D3DERR_NOTAVAILABLE; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3DERR_NOTAVAILABLE; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3DERR_NOTAVAILABLE; }

 private:
  std::shared_ptr<MemorySurface> backBuffer_;
};

std::shared_ptr<IDirect3DDevice8> makeDevice(UINT width, UINT height, D3DFORMAT format) {
  return std::make_shared<MemoryDevice>(width, height, format);
}

const HFONT kWindowFont{"Arial", 12.0f, true, false};
const std::string kStatistics =
    "1,234.56 fps (640x480x32) (D16)\r\nHAL (hw vp): Pexwick software rasterizer on Xvfb screen";
const std::string kHint = "Press 'F2' to configure display.";
constexpr D3DCOLOR kYellow = 0xFFFFFF00;
constexpr LONG kTargetHeight = 480;

std::shared_ptr<ID3DXFont> makeFont(std::shared_ptr<IDirect3DDevice8> device) {
  std::shared_ptr<ID3DXFont> font;
  pex::d3dx::createD3DX()->CreateFont(std::move(device), kWindowFont, &font);
  return font;
}

// One frame's overlay: the statistics at the top-left, the hint at the bottom-left.
void drawOverlay(ID3DXFont& font) {
  font.Begin();
  RECT rect{0, 0, 0, 0};
  font.DrawTextA(kStatistics.c_str(), static_cast<INT>(kStatistics.size()), &rect, DT_CALCRECT, 0);
  font.DrawTextA(kStatistics.c_str(), static_cast<INT>(kStatistics.size()), &rect, DT_NOCLIP, kYellow);
  rect.top = 0;
  font.DrawTextA("Q", 1, &rect, DT_CALCRECT, 0);
  rect.top = kTargetHeight - rect.bottom;
  font.DrawTextA(kHint.c_str(), static_cast<INT>(kHint.size()), &rect, DT_CALCRECT, 0);
  font.DrawTextA(kHint.c_str(), static_cast<INT>(kHint.size()), &rect, DT_NOCLIP, kYellow);
  font.End();
  benchmark::DoNotOptimize(rect);
}

void BM_Overlay(benchmark::State& state) {
  auto device = makeDevice(640, kTargetHeight, D3DFMT_X8R8G8B8);
  auto font = makeFont(device);
  if (!font) return state.SkipWithError("no font");
  drawOverlay(*font);  // the first frame renders the glyphs into the cache
  for (auto _ : state) drawOverlay(*font);
}
BENCHMARK(BM_Overlay)->Unit(benchmark::kMicrosecond);

// The three measurements alone.
void BM_OverlayMeasureOnly(benchmark::State& state) {
  auto font = makeFont(makeDevice(640, kTargetHeight, D3DFMT_X8R8G8B8));
  if (!font) return state.SkipWithError("no font");
  for (auto _ : state) {
    RECT rect{0, 0, 0, 0};
    font->DrawTextA(kStatistics.c_str(), -1, &rect, DT_CALCRECT, 0);
    font->DrawTextA("Q", -1, &rect, DT_CALCRECT, 0);
    font->DrawTextA(kHint.c_str(), -1, &rect, DT_CALCRECT, 0);
    benchmark::DoNotOptimize(rect);
  }
}
BENCHMARK(BM_OverlayMeasureOnly)->Unit(benchmark::kMicrosecond);

// What RestoreDeviceObjects pays after each reset: a new font and its first overlay.
void BM_NewFontAndFirstOverlay(benchmark::State& state) {
  auto device = makeDevice(640, kTargetHeight, D3DFMT_X8R8G8B8);
  for (auto _ : state) {
    auto font = makeFont(device);
    if (!font) return state.SkipWithError("no font");
    drawOverlay(*font);
  }
}
BENCHMARK(BM_NewFontAndFirstOverlay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
