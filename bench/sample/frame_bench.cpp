// The sample's whole frame as the program draws it (clear, grid, circle,
// overlay), rendered offscreen into the real window's device without
// presenting, and the same frame presented to the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "framework/D3DInit.h"
#include "framework/platform/gui.h"
#include "runtime/d3d/root.h"
#include "sample/frmMain.h"

namespace {

struct Program {
  Program() {
    // Offscreen unless a display is there to present to.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = std::make_unique<gui::Application>();
    pex::d3d::installRuntimePlatform();
    window = std::make_unique<frmMain>();
    window->StartUp();
  }
  // Sets the client area to width x height pixels and rebuilds the device objects.
  void resize(int width, int height) {
    window->SetClientSize(static_cast<int>(width * gui::TwipsPerPixelX()),
                          static_cast<int>(height * gui::TwipsPerPixelY()));
    gui::DoEvents();
  }
  std::unique_ptr<gui::Application> application;
  std::unique_ptr<frmMain> window;
};

Program& program() {
  static Program instance;
  return instance;
}

void setScene(bool grid, bool circle, bool text) {
  frmMain& w = *program().window;
  w.mnuGridLines->SetChecked(grid);
  w.mnuCircle->SetChecked(circle);
  w.mnuShowText->SetChecked(text);
}

void renderFrames(benchmark::State& state, bool present) {
  Program& p = program();
  p.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    p.window->FrameMove();
    const bool drawn = p.window->RenderScene();
    if (present && drawn) g_device->Present(nullptr, nullptr, g_focusWindow, nullptr);
    if (present) gui::DoEvents();
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholeFrame(benchmark::State& state) {
  setScene(true, true, true);
  renderFrames(state, false);
}

void BM_FrameWithoutOverlay(benchmark::State& state) {
  setScene(true, true, false);
  renderFrames(state, false);
}

void BM_WholeFramePresented(benchmark::State& state) {
  setScene(true, true, true);
  renderFrames(state, true);
}

BENCHMARK(BM_WholeFrame)->Args({512, 453})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutOverlay)->Args({512, 453})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFramePresented)->Args({512, 453})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
