// The device with real windows of the GUI layer on Qt's offscreen platform:
// back buffers sized from the window, Present into the window (or another
// one), and the lost state of a fullscreen device.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "framework/platform/gui.h"
#include "framework/platform/winuser.h"
#include "offscreen_device.h"
#include "runtime/gui/native_window.h"

namespace pex::d3d::testing {
namespace {

class Windowed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = std::make_unique<::gui::Application>(); }
  static void TearDownTestSuite() { app_.reset(); }

  static QWidget* widget(HWND window) { return QWidget::find(WId(window)); }

  // What the window shows at a point of its client area, as 0xRRGGBB. The
  // client area lies at the bottom of the window, under the menu bar.
  static std::uint32_t shown(::gui::Form& form, double fx, double fy) {
    ::gui::DoEvents();
    QWidget* w = widget(form.hWnd());
    const QImage image = w->grab().toImage();
    int cw = 0, ch = 0;
    pex::gui::clientSize(form.hWnd(), &cw, &ch);
    const int top = image.height() - ch;
    return image.pixel(int(fx * cw), top + int(fy * ch)) & 0xFFFFFF;
  }

  static void activate(::gui::Form& form) {
    QWidget* w = widget(form.hWnd());
    w->activateWindow();
    for (int i = 0; i < 20 && !pex::gui::isActive(form.hWnd()); ++i) ::gui::DoEvents();
  }

  // A HAL device with hardware vertex processing rendering into the form.
  static HRESULT createDevice(IDirect3D8& d3d, ::gui::Form& form, D3DPRESENT_PARAMETERS& p,
                              std::shared_ptr<IDirect3DDevice8>* device) {
    return d3d.CreateDevice(0, D3DDEVTYPE_HAL, form.hWnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, device);
  }

  static std::unique_ptr<::gui::Application> app_;
};

std::unique_ptr<::gui::Application> Windowed::app_;

D3DPRESENT_PARAMETERS windowedParams(HWND window) {
  D3DPRESENT_PARAMETERS p = offscreenParams(0, 0, D3DFMT_X8R8G8B8, true);
  p.hDeviceWindow = window;
  return p;
}

TEST_F(Windowed, AdaptersAreTheScreens) {
  auto d3d = createDirect3D();
  const auto screens = pex::gui::screens();
  ASSERT_FALSE(screens.empty());
  ASSERT_EQ(d3d->GetAdapterCount(), screens.size());
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  EXPECT_EQ(int(desktop.Width), screens[0].width);
  EXPECT_EQ(int(desktop.Height), screens[0].height);
  D3DADAPTER_IDENTIFIER8 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_NE(std::string(id.Description).find(screens[0].name), std::string::npos);
}

TEST_F(Windowed, BackBufferTakesTheClientSizeAndPresentShowsIt) {
  ::gui::Form form;
  form.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = windowedParams(form.hWnd());
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(createDevice(*d3d, form, p, &device), D3D_OK);
  int cw = 0, ch = 0;
  ASSERT_TRUE(pex::gui::clientSize(form.hWnd(), &cw, &ch));
  EXPECT_EQ(int(p.BackBufferWidth), cw);
  EXPECT_EQ(int(p.BackBufferHeight), ch);

  // Left half red, right half blue.
  const D3DRECT left{0, 0, LONG(cw / 2), LONG(ch)}, right{LONG(cw / 2), 0, LONG(cw), LONG(ch)};
  ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
  EXPECT_EQ(shown(form, 0.25, 0.5), 0xFF0000u);
  EXPECT_EQ(shown(form, 0.75, 0.5), 0x0000FFu);

  // A resized window gets a back buffer of its new size at the next Reset.
  form.SetClientSize(int(300 * ::gui::TwipsPerPixelX()), int(200 * ::gui::TwipsPerPixelY()));
  ::gui::DoEvents();
  ASSERT_TRUE(pex::gui::clientSize(form.hWnd(), &cw, &ch));
  D3DPRESENT_PARAMETERS again = windowedParams(form.hWnd());
  ASSERT_EQ(device->Reset(&again), D3D_OK);
  std::shared_ptr<IDirect3DSurface8> back;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(int(desc.Width), cw);
  EXPECT_EQ(int(desc.Height), ch);
  EXPECT_EQ(cw, 300);
}

TEST_F(Windowed, PresentHonoursTheDestinationWindow) {
  ::gui::Form first, second;
  first.Show();
  second.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = windowedParams(first.hWnd());
  p.BackBufferFormat = D3DFMT_R5G6B5;  // converted on the way to the window
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_REF, first.hWnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
      D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, second.hWnd(), nullptr), D3D_OK);
  EXPECT_EQ(shown(second, 0.5, 0.5), 0x00FF00u);
  EXPECT_NE(shown(first, 0.5, 0.5), 0x00FF00u);
}

TEST_F(Windowed, CopySwapPresentsTheSourceRectangleAndFlipRotatesTheBuffers) {
  ::gui::Form form;
  form.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = windowedParams(form.hWnd());
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_REF, form.hWnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
      D3D_OK);
  const LONG w = LONG(p.BackBufferWidth), h = LONG(p.BackBufferHeight);
  const D3DRECT left{0, 0, w / 2, h};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  const RECT leftHalf{0, 0, w / 2, h};
  ASSERT_EQ(device->Present(&leftHalf, nullptr, 0, nullptr), D3D_OK);
  EXPECT_EQ(shown(form, 0.9, 0.5), 0xFF0000u) << "the left half fills the window";
  const RECT outside{0, 0, w + 1, h};
  EXPECT_EQ(device->Present(&outside, nullptr, 0, nullptr), D3DERR_INVALIDCALL);

  D3DPRESENT_PARAMETERS flip = windowedParams(form.hWnd());
  flip.SwapEffect = D3DSWAPEFFECT_FLIP;
  flip.BackBufferCount = 2;
  ASSERT_EQ(device->Reset(&flip), D3D_OK);
  std::shared_ptr<IDirect3DSurface8> first, second, afterPresent;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &first), D3D_OK);
  ASSERT_EQ(device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &second), D3D_OK);
  EXPECT_NE(first, second);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
  EXPECT_EQ(shown(form, 0.5, 0.5), 0x00FF00u);
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &afterPresent), D3D_OK);
  EXPECT_EQ(afterPresent, second) << "the next frame is drawn into the other buffer";
  EXPECT_EQ(device->Present(&leftHalf, nullptr, 0, nullptr), D3DERR_INVALIDCALL)
      << "rectangles need a copy swap";
}

class Fullscreen : public Windowed {
 protected:
  D3DPRESENT_PARAMETERS fullscreenParams(HWND window) {
    D3DPRESENT_PARAMETERS p = offscreenParams(640, 480, D3DFMT_X8R8G8B8, true);
    p.hDeviceWindow = window;
    p.Windowed = FALSE;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    return p;
  }
};

TEST_F(Fullscreen, CoversTheScreenOnTopAndScalesTheBackBuffer) {
  ::gui::Form form;
  form.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = fullscreenParams(form.hWnd());
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(createDevice(*d3d, form, p, &device), D3D_OK);
  ::gui::DoEvents();
  EXPECT_TRUE(GetWindowLongA(form.hWnd(), GWL_STYLE) & WS_STAYSONTOP);
  const auto screen = pex::gui::screens()[0];
  int cw = 0, ch = 0;
  pex::gui::clientSize(form.hWnd(), &cw, &ch);
  EXPECT_EQ(cw, screen.width);
  EXPECT_EQ(ch, screen.height);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
  EXPECT_EQ(mode.Width, 640u);
  EXPECT_EQ(mode.Height, 480u);
  const D3DRECT top{0, 0, 640, 240};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFFFF00, 1, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
  EXPECT_EQ(shown(form, 0.5, 0.25), 0xFFFF00u);
  EXPECT_EQ(shown(form, 0.5, 0.75), 0x0000FFu);
}

TEST_F(Fullscreen, LosesTheScreenWhenMinimisedAndWaitsForReset) {
  ::gui::Form form;
  form.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = fullscreenParams(form.hWnd());
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_REF, form.hWnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
      D3D_OK);
  activate(form);
  ASSERT_TRUE(pex::gui::isActive(form.hWnd()));
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

  form.SetMinimized(true);
  ::gui::DoEvents();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS again = fullscreenParams(form.hWnd());
  EXPECT_EQ(device->Reset(&again), D3DERR_DEVICELOST) << "not while the screen is gone";
  EXPECT_EQ(device->BeginScene(), D3D_OK) << "drawing still works on a lost device";
  EXPECT_EQ(device->EndScene(), D3D_OK);

  form.SetMinimized(false);
  activate(form);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "until Reset";
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  ASSERT_EQ(device->Reset(&again), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}

TEST_F(Fullscreen, LosesTheScreenWhenAnotherWindowIsActivated) {
  ::gui::Form form, other;
  form.Show();
  ::gui::DoEvents();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = fullscreenParams(form.hWnd());
  std::shared_ptr<IDirect3DDevice8> device;
  ASSERT_EQ(createDevice(*d3d, form, p, &device), D3D_OK);
  activate(form);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  other.Show();
  activate(other);
  ASSERT_TRUE(pex::gui::isActive(other.hWnd()));
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  activate(form);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Back to a window: allowed at once, and the device works again.
  D3DPRESENT_PARAMETERS windowed = windowedParams(form.hWnd());
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(Fullscreen, NeedsAModeTheAdapterLists) {
  ::gui::Form form;
  form.Show();
  auto d3d = createDirect3D();
  D3DPRESENT_PARAMETERS p = fullscreenParams(form.hWnd());
  p.BackBufferWidth = 641;
  std::shared_ptr<IDirect3DDevice8> device;
  EXPECT_EQ(createDevice(*d3d, form, p, &device), D3DERR_INVALIDCALL);
  p = fullscreenParams(form.hWnd());
  p.FullScreen_RefreshRateInHz = 61;
  EXPECT_EQ(createDevice(*d3d, form, p, &device), D3DERR_INVALIDCALL);
  p.FullScreen_RefreshRateInHz = 75;
  EXPECT_EQ(createDevice(*d3d, form, p, &device), D3D_OK);
}

}  // namespace
}  // namespace pex::d3d::testing
