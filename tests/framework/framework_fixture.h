// The fixture framework tests share: real Qt on the offscreen platform, a
// shown 512 x 453 window to render into, message boxes recorded instead of
// shown, the end of the program turned into gui::ProgramEnded, and the
// framework state cleared before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/D3DInit.h"
#include "framework/platform/gui.h"
#include "scripted_platform.h"

struct RecordedMessage {
  std::string text;
  gui::MsgBoxIcon icon;
  std::string caption;
};

class FrameworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { application_ = std::make_unique<gui::Application>(); }
  static void TearDownTestSuite() { application_.reset(); }

  void SetUp() override {
    clearFramework();
    gui::test::SetMsgBoxHandler(
        [this](std::string_view text, gui::MsgBoxIcon icon, std::string_view caption) {
          messages.push_back({std::string(text), icon, std::string(caption)});
        });
    gui::test::SetEndProgramHandler([] { throw gui::ProgramEnded(); });
    window.SetClientSize(7680, 6795);
    window.Show();
    gui::DoEvents();
  }
  void TearDown() override {
    clearFramework();
    InstallPlatform({}, {});
    gui::test::SetMsgBoxHandler({});
    gui::test::SetEndProgramHandler({});
  }

  static void clearFramework() {
    D3DUtil_Shutdown();
    g_direct3d.reset();
  }

  // A scripted machine with one adapter of three modes and a 1280 x 1024 desktop.
  void installScriptedAdapter(std::vector<D3DDISPLAYMODE> modes) {
    scripted::Adapter a;
    a.modes = std::move(modes);
    a.desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
    a.caps[1] = scripted::capsWith(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    a.caps[2] = scripted::capsWith(0);
    script.adapters = {a};
    scripted::install(script);
  }

  bool initWindowed(int deviceType = D3DDEVTYPE_HAL) {
    return D3DUtil_Init(window.hWnd(), true, 0, 0, deviceType, &app);
  }

  static inline std::unique_ptr<gui::Application> application_;
  scripted::Script script;
  scripted::Callback app;
  gui::Form window;
  std::vector<RecordedMessage> messages;
};
