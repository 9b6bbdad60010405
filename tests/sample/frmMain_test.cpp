#include "sample/frmMain.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "framework/D3DInit.h"
#include "framework/platform/gui.h"
#ifdef PEX_HAVE_D3D_RUNTIME
#include "runtime/d3d/root.h"
#endif

namespace {

// Observes the end of the program and the message boxes for one test.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    gui::test::SetEndProgramHandler([this] {
      ++ends;
      throw gui::ProgramEnded();
    });
    gui::test::SetMsgBoxHandler(
        [this](std::string_view text, gui::MsgBoxIcon, std::string_view) { messages.emplace_back(text); });
  }
  void TearDown() override {
    D3DUtil_Shutdown();
    gui::test::SetEndProgramHandler(nullptr);
    gui::test::SetMsgBoxHandler(nullptr);
  }

  QWidget* windowOf(const frmMain& form) const { return QWidget::find(static_cast<WId>(form.hWnd())); }

  int ends = 0;
  std::vector<std::string> messages;
};

struct MenuRow {
  const char* name;
  const char* caption;
  const char* shortcut;
  bool checked;
};

TEST_F(MainWindowTest, WindowLooksAsTheProgramStarts) {
  frmMain form;
  EXPECT_EQ(form.Caption(), "Pexwick Sample");
  EXPECT_EQ(form.BackColor(), 0u);
  EXPECT_EQ(form.Font().FaceName, "Arial");
  EXPECT_FLOAT_EQ(form.Font().PointSize, 12.0f);
  EXPECT_TRUE(form.Font().Bold);
  EXPECT_TRUE(form.HasIcon());
  form.Show();
  gui::DoEvents();
  EXPECT_EQ(form.ScaleWidth(), 512);
  EXPECT_EQ(form.ScaleHeight(), 453);
  // Resize events before there is a device change nothing.
  EXPECT_FALSE(form.m_deviceReady);
  EXPECT_EQ(ends, 0);
}

TEST_F(MainWindowTest, MenuTreeHasTheCaptionsShortcutsAndMarks) {
  frmMain form;
  const std::vector<std::pair<const char*, const char*>> menus{
      {"mnuFile", "&File"}, {"mnuOptions", "&Options"}, {"mnuScene", "&Scene"}};
  ASSERT_EQ(form.Menus().size(), menus.size());
  for (std::size_t i = 0; i < menus.size(); ++i) {
    EXPECT_EQ(form.Menus()[i]->Name(), menus[i].first);
    EXPECT_EQ(form.Menus()[i]->Caption(), menus[i].second);
  }
  const std::vector<MenuRow> rows{
      {"mnuChangeDevice", "Change Device...", "F2", false},
      {"mnuFileLine1", "", "", false},
      {"mnuExit", "E&xit          ESC", "", false},
      {"mnuLastPixel", "Last Pixel", "", true},
      {"mnuEdgeAntialias", "Edge Antialias", "", false},
      {"mnuLinePattern", "Line Pattern...", "", false},
      {"mnuOptionsLine1", "", "", false},
      {"mnuShowText", "Show Text", "Ctrl+T", true},
      {"mnuBackgroundColor", "Background Color...", "", false},
      {"mnuGridColor", "Grid Color...", "", false},
      {"mnuCircleColor", "Circle Color...", "", false},
      {"mnuGridLines", "Grid Lines", "", false},
      {"mnuCircle", "Circle", "", false},
  };
  std::vector<gui::MenuItem*> items;
  for (gui::Menu* menu : form.Menus())
    for (gui::MenuItem* item : menu->Items()) items.push_back(item);
  ASSERT_EQ(items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(items[i]->Name(), rows[i].name);
    EXPECT_EQ(items[i]->IsSeparator(), std::string(rows[i].caption).empty());
    if (!items[i]->IsSeparator()) {
      EXPECT_EQ(items[i]->Caption(), rows[i].caption);
    }
    EXPECT_EQ(items[i]->ShortcutText(), rows[i].shortcut);
    EXPECT_EQ(items[i]->Checked(), rows[i].checked);
    EXPECT_TRUE(items[i]->Enabled());
  }
  EXPECT_EQ(form.mnuExit->Caption().find("E&xit"), 0u);
  EXPECT_EQ(form.mnuExit->Caption().substr(5, 10), std::string(10, ' '));
}

TEST_F(MainWindowTest, ToggleItemsFlipTheirMarks) {
  frmMain form;
  for (gui::MenuItem* item :
       {form.mnuLastPixel, form.mnuEdgeAntialias, form.mnuShowText, form.mnuGridLines, form.mnuCircle}) {
    SCOPED_TRACE(item->Name());
    const bool before = item->Checked();
    item->Click();
    EXPECT_EQ(item->Checked(), !before);
    item->Click();
    EXPECT_EQ(item->Checked(), before);
  }
  // Ctrl+T reaches Show Text through its shortcut; a disabled item stays as it is.
  form.Show();
  gui::DoEvents();
  gui::test::PressKey(form, gui::VK_T, gui::vbCtrlMask);
  EXPECT_FALSE(form.mnuShowText->Checked());
  form.mnuEdgeAntialias->SetEnabled(false);
  form.mnuEdgeAntialias->Click();
  EXPECT_FALSE(form.mnuEdgeAntialias->Checked());
  EXPECT_EQ(ends, 0);
}

#ifdef PEX_HAVE_D3D_RUNTIME

TEST_F(MainWindowTest, StartUpMakesTheDeviceAndSetsTheColours) {
  frmMain form;
  form.StartUp();
  EXPECT_TRUE(form.IsVisible());
  EXPECT_TRUE(form.m_deviceReady);
  EXPECT_TRUE(form.m_running);
  EXPECT_NE(g_device, nullptr);
  EXPECT_EQ(g_focusWindow, form.hWnd());
  EXPECT_EQ(g_presentParams.Windowed, 1);
  EXPECT_EQ(form.m_gridColor, 0x64FFFF00u);
  EXPECT_EQ(form.m_circleColor, 0x6400FFFFu);
  EXPECT_EQ(form.m_textColor, 0xFFFFFF00u);
  EXPECT_EQ(form.m_backgroundColor, 0u);
  EXPECT_EQ(form.m_linePattern, 0u);
  EXPECT_EQ(ends, 0);
}

// Every way of closing runs the one teardown, once.
struct CloseWay {
  const char* name;
  std::function<void(frmMain&)> close;
};

TEST_F(MainWindowTest, ExitCloseBoxAndEscapeRunTheSameTeardownOnce) {
  const std::vector<CloseWay> ways{
      {"Exit", [](frmMain& form) { form.mnuExit->Click(); }},
      {"close box", [](frmMain& form) { gui::test::ClickCloseBox(form); }},
      {"Escape", [](frmMain& form) { gui::test::PressKey(form, gui::VK_ESCAPE); }},
  };
  for (const CloseWay& way : ways) {
    SCOPED_TRACE(way.name);
    ends = 0;
    frmMain form;
    form.StartUp();
    ASSERT_NE(g_device, nullptr);
    EXPECT_THROW(way.close(form), gui::ProgramEnded);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(g_device, nullptr);  // the framework was shut down
    EXPECT_FALSE(form.m_deviceReady);
    EXPECT_FALSE(form.IsVisible());
    // Closed is closed: nothing runs twice.
    EXPECT_NO_THROW(form.Close());
    EXPECT_EQ(ends, 1);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, TeardownInFullscreenEndsTheProgramToo) {
  frmMain form;
  form.StartUp();
  gui::test::PressKey(form, gui::VK_RETURN, gui::vbAltMask);
  EXPECT_EQ(g_presentParams.Windowed, 0);
  EXPECT_THROW(gui::test::PressKey(form, gui::VK_ESCAPE), gui::ProgramEnded);
  EXPECT_EQ(ends, 1);
}

TEST_F(MainWindowTest, AltEnterTogglesFullscreenAndOtherEntersDoNothing) {
  frmMain form;
  form.StartUp();
  for (int mask : {0, gui::vbAltMask | gui::vbShiftMask, gui::vbAltMask | gui::vbCtrlMask}) {
    gui::test::PressKey(form, gui::VK_RETURN, mask);
    EXPECT_EQ(g_presentParams.Windowed, 1) << mask;
  }
  gui::test::PressKey(form, gui::VK_RETURN, gui::vbAltMask);
  EXPECT_EQ(g_presentParams.Windowed, 0);
  gui::test::PressKey(form, gui::VK_RETURN, gui::vbAltMask);
  gui::DoEvents();
  EXPECT_EQ(g_presentParams.Windowed, 1);
  EXPECT_EQ(form.ScaleWidth(), 512);
  EXPECT_EQ(form.ScaleHeight(), 453);
}

TEST_F(MainWindowTest, MinimisingIsTracked) {
  frmMain form;
  form.StartUp();
  form.SetMinimized(true);
  gui::DoEvents();
  EXPECT_TRUE(form.m_minimized);
  form.SetMinimized(false);
  gui::DoEvents();
  EXPECT_FALSE(form.m_minimized);
}

TEST_F(MainWindowTest, RenderLoopPresentsFramesUntilTheWindowCloses) {
  frmMain form;
  form.StartUp();
  form.m_backgroundColor = 0x00C01020;
  // The close request waits in the queue for the loop's first message step.
  QCoreApplication::postEvent(windowOf(form), new QCloseEvent());
  EXPECT_THROW(form.RunRenderLoop(), gui::ProgramEnded);
  EXPECT_EQ(ends, 1);
  const QImage shown = static_cast<QMainWindow*>(windowOf(form))
                           ->centralWidget()
                           ->grab()
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.pixel(100, 100) & 0xFFFFFFu, 0xC01020u);
}

TEST_F(MainWindowTest, NoDeviceEndsTheProgramWithoutAMessageOfItsOwn) {
  D3DUtil_Shutdown();
  InstallPlatform([] { return std::shared_ptr<DirectX8>(); }, [] { return std::shared_ptr<D3DX8>(); });
  frmMain form;
  EXPECT_THROW(form.StartUp(), gui::ProgramEnded);
  pex::d3d::installRuntimePlatform();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(form.m_running);
  EXPECT_TRUE(messages.empty());
}

#endif

}  // namespace
