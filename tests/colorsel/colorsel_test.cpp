// libcolorsel through the program's loader, answered by driving Qt's dialog.
#include "framework/platform/colorsel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QWidget>
#include <QWindow>
#include <cstdint>

#include "framework/platform/dynlib.h"
#include "framework/platform/gui.h"
#include "tests/colorsel/color_dialog_driver.h"

namespace {

using pex::colorsel::testing::ColorDialogDriver;

class ChooseColorLibrary : public testing::Test {
 protected:
  void SetUp() override {
    library_ = dynlib::Library::LoadFromProgramFolder(kColorSelLibraryName);
    ASSERT_TRUE(library_.IsLoaded()) << library_.Error();
    choose_ = library_.Find<rt_choose_color_fn>(kColorSelFunctionName);
    ASSERT_NE(choose_, nullptr) << library_.Error();
  }

  dynlib::Library library_;
  rt_choose_color_fn* choose_ = nullptr;
};

TEST_F(ChooseColorLibrary, StartsFromTheColourGivenWithItsAlphaAndReturnsTheChoice) {
  QRgb shownAtStart = 0;
  bool alphaOffered = false;
  ColorDialogDriver driver([&](QColorDialog& dialog) {
    shownAtStart = dialog.currentColor().rgba();
    alphaOffered = dialog.testOption(QColorDialog::ShowAlphaChannel);
    pex::colorsel::testing::chooseAndAccept(dialog, 0x40A0B0C0u);
  });
  const std::uint32_t chosen = choose_(0, 0x80112233u);
  ASSERT_TRUE(driver.answered());
  EXPECT_EQ(shownAtStart, 0x80112233u);
  EXPECT_TRUE(alphaOffered);
  EXPECT_EQ(chosen, 0x40A0B0C0u);
}

TEST_F(ChooseColorLibrary, FullyTransparentAndOpaqueColoursComeBackExactly) {
  for (const std::uint32_t colour : {0x00FFFFFFu, 0xFF000000u, 0x01020304u}) {
    ColorDialogDriver driver(
        [&](QColorDialog& dialog) { pex::colorsel::testing::chooseAndAccept(dialog, colour); });
    EXPECT_EQ(choose_(0, 0x80808080u), colour);
    EXPECT_TRUE(driver.answered());
  }
}

TEST_F(ChooseColorLibrary, CancellingReturnsTheColourGiven) {
  const auto editThen = [](void (*close)(QColorDialog&)) {
    return [close](QColorDialog& dialog) {
      dialog.setCurrentColor(QColor(1, 2, 3, 4));
      close(dialog);
    };
  };
  {
    ColorDialogDriver driver(editThen(pex::colorsel::testing::pressEscape));
    EXPECT_EQ(choose_(0, 0x7F654321u), 0x7F654321u);
    EXPECT_TRUE(driver.answered());
  }
  {
    ColorDialogDriver driver(editThen(pex::colorsel::testing::clickCloseBox));
    EXPECT_EQ(choose_(0, 0x00ABCDEFu), 0x00ABCDEFu);
    EXPECT_TRUE(driver.answered());
  }
}

TEST_F(ChooseColorLibrary, TheDialogIsModalAndOwnedByTheWindowWithThatHandle) {
  gui::Form form;
  form.Show();
  QWidget* owner = QWidget::find(static_cast<WId>(form.hWnd()));
  ASSERT_NE(owner, nullptr);

  QWidget* parent = nullptr;
  QWindow* transientParent = nullptr;
  bool modal = false;
  ColorDialogDriver driver([&](QColorDialog& dialog) {
    parent = dialog.parentWidget();
    transientParent = dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr;
    modal = dialog.isModal() && QApplication::activeModalWidget() == &dialog;
    pex::colorsel::testing::pressEscape(dialog);
  });
  choose_(form.hWnd(), 0xFF336699u);
  ASSERT_TRUE(driver.answered());
  EXPECT_EQ(parent, owner);
  EXPECT_EQ(transientParent, owner->windowHandle());
  EXPECT_TRUE(modal);
}

TEST_F(ChooseColorLibrary, AnUnknownOwnerStillGetsADialogWithoutOne) {
  QWidget* parent = reinterpret_cast<QWidget*>(1);
  ColorDialogDriver driver([&](QColorDialog& dialog) {
    parent = dialog.parentWidget();
    pex::colorsel::testing::chooseAndAccept(dialog, 0xFF102030u);
  });
  EXPECT_EQ(choose_(0x7FFFFFF0u, 0u), 0xFF102030u);
  ASSERT_TRUE(driver.answered());
  EXPECT_EQ(parent, nullptr);
}

}  // namespace
