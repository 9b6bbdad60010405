// The text overlay as the program draws it every frame, on a 640 x 480 back buffer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/platform/d3dx8.h"
#include "framework/platform/dx8.h"
#include "runtime/d3d/root.h"

namespace {

// An offscreen device of the software runtime, as the program gets it.
std::shared_ptr<IDirect3DDevice8> makeDevice(UINT width, UINT height, D3DFORMAT format) {
  pex::d3d::installRuntimePlatform();
  const std::shared_ptr<DirectX8> root = CreateDirectX8();
  const std::shared_ptr<IDirect3D8> direct3d = root ? root->Direct3DCreate() : nullptr;
  if (!direct3d) return nullptr;
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = format;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  std::shared_ptr<IDirect3DDevice8> device;
  direct3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
  return device;
}

const HFONT kWindowFont{"Arial", 12.0f, true, false};
const std::string kStatistics =
    "1,234.56 fps (640x480x32) (D16)\r\nHAL (hw vp): Pexwick software rasterizer on Xvfb screen";
const std::string kHint = "Press 'F2' to configure display.";
constexpr D3DCOLOR kYellow = 0xFFFFFF00;
constexpr LONG kTargetHeight = 480;

std::shared_ptr<ID3DXFont> makeFont(std::shared_ptr<IDirect3DDevice8> device) {
  std::shared_ptr<ID3DXFont> font;
  const std::shared_ptr<D3DX8> d3dx = CreateD3DX8();
  if (device && d3dx) d3dx->CreateFont(std::move(device), kWindowFont, &font);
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

// The argument is the back buffer's format: 22 X8R8G8B8, 23 R5G6B5.
void BM_Overlay(benchmark::State& state) {
  auto device = makeDevice(640, kTargetHeight, static_cast<D3DFORMAT>(state.range(0)));
  auto font = makeFont(device);
  if (!font) return state.SkipWithError("no font");
  drawOverlay(*font);  // the first frame renders the glyphs into the cache
  for (auto _ : state) drawOverlay(*font);
}
BENCHMARK(BM_Overlay)->Arg(D3DFMT_X8R8G8B8)->Arg(D3DFMT_R5G6B5)->Unit(benchmark::kMicrosecond);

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
