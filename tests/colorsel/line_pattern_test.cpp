// The Line Pattern dialog on the real GUI layer, driven the way a user drives it.
#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/gui.h"
#include "sample/frmLinePattern.h"

namespace {

// ---------------------------------------------------------------------------
// The numbers the boxes accept.

struct NumberCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(ParseNumberText, AcceptsSignedDecimalAndHexadecimalWithin32Bits) {
  const NumberCase cases[] = {
      {"0", 0},
      {"1", 1},
      {"-1", -1},
      {"+7", 7},
      {"52428", 52428},
      {"0070000", 70000},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {" 12\t", 12},
      {"&H0", 0},
      {"&HCCCC", 0xCCCC},
      {"&hcccc", 0xCCCC},
      {"&H12345", 0x12345},
      {"0xCCCC", 0xCCCC},
      {"0X1f", 0x1F},
      {"&H7FFFFFFF", INT32_MAX},
      {"&HFFFFFFFF", -1},
      {"&H80000000", INT32_MIN},
      {"&H0000000012345", 0x12345},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseNumberText, RejectsEmptyTextOtherCharactersAndNumbersBeyond32Bits) {
  const char* const rejected[] = {
      "",
      "   ",
      "abc",
      "12a",
      "1 2",
      "1.5",
      "+",
      "-",
      "- 1",
      "+-1",
      "&H",
      "0x",
      "&HG",
      "&H 1",
      "&H-1",
      "-&H1",
      "&O17",
      "2147483648",
      "-2147483649",
      "4294967295",
      "99999999999999999999",
      "&H100000000",
      "0x1FFFFFFFF",
      "\xEF\xBC\x91",  // a full-width digit one
  };
  for (const char* text : rejected) EXPECT_EQ(ParseNumberText(text), std::nullopt) << '"' << text << '"';
}

// ---------------------------------------------------------------------------
// The dialog.

struct ShownMessage {
  std::string text;
  gui::MsgBoxIcon icon;
  std::string caption;
};

class LinePatternDialog : public testing::Test {
 protected:
  void SetUp() override {
    gui::test::SetMsgBoxHandler(
        [this](std::string_view text, gui::MsgBoxIcon icon, std::string_view caption) {
          messages_.push_back({std::string(text), icon, std::string(caption)});
        });
    owner_.Show();
  }
  void TearDown() override {
    gui::test::SetModalShownHandler({});
    gui::test::SetMsgBoxHandler({});
  }

  // Opens the dialog through SelectLinePattern and lets `user` work it.
  std::uint32_t select(std::uint32_t previous, std::function<void(gui::Dialog&)> user) {
    bool shown = false;
    gui::test::SetModalShownHandler([&](gui::Dialog& dialog) {
      shown = true;
      openedWith_ = {text(dialog, "txtPattern"), text(dialog, "txtRepeat")};
      user(dialog);
    });
    const std::uint32_t result = SelectLinePattern(previous);
    gui::test::SetModalShownHandler({});
    EXPECT_TRUE(shown);
    return result;
  }

  static gui::TextBox& box(gui::Dialog& dialog, std::string_view name) {
    return dialog.Get<gui::TextBox>(name);
  }
  static std::string text(gui::Dialog& dialog, std::string_view name) { return box(dialog, name).Text(); }
  static void type(gui::Dialog& dialog, const std::string& pattern, const std::string& repeat) {
    box(dialog, "txtPattern").SetText(pattern);
    box(dialog, "txtRepeat").SetText(repeat);
  }
  static void click(gui::Dialog& dialog, std::string_view button) {
    dialog.Get<gui::CommandButton>(button).Click();
  }

  gui::Form owner_;
  std::vector<ShownMessage> messages_;
  std::pair<std::string, std::string> openedWith_;
};

TEST_F(LinePatternDialog, HasTheLayoutCaptionsAndButtonsOfTheForm) {
  frmLinePattern dialog;
  EXPECT_EQ(dialog.Caption(), "Line Pattern");
  EXPECT_NEAR(dialog.ScaleWidth(), 4680 / gui::TwipsPerPixelX(), 1.0);
  EXPECT_NEAR(dialog.ScaleHeight(), 1830 / gui::TwipsPerPixelY(), 1.0);

  struct Placement {
    const char* name;
    int left, top, width, height;
  };
  const Placement placements[] = {
      {"Label1", 0, 360, 1575, 255},         {"txtRepeat", 1800, 360, 1215, 285},
      {"Label4", 1800, 720, 1215, 255},      {"Label2", 0, 1080, 1575, 255},
      {"txtPattern", 1800, 1080, 1215, 285}, {"Label3", 1800, 1440, 2415, 255},
      {"cmdOK", 3240, 240, 1215, 375},       {"cmdCancel", 3240, 720, 1215, 375},
  };
  // Twips go through whole pixels, so allow one pixel's worth.
  const double slack = std::max(gui::TwipsPerPixelX(), gui::TwipsPerPixelY());
  for (const Placement& p : placements) {
    const gui::Control* control = dialog.FindControl(p.name);
    ASSERT_NE(control, nullptr) << p.name;
    EXPECT_NEAR(control->Left(), p.left, slack) << p.name;
    EXPECT_NEAR(control->Top(), p.top, slack) << p.name;
    EXPECT_NEAR(control->Width(), p.width, slack) << p.name;
    EXPECT_NEAR(control->Height(), p.height, slack) << p.name;
  }

  struct Caption {
    const char* name;
    const char* shown;
    gui::Alignment alignment;
    const char* buddy;
  };
  const Caption captions[] = {
      {"Label1", "Repeat Count:", gui::Alignment::Right, "txtRepeat"},
      {"Label2", "Line Pattern (Hex):", gui::Alignment::Right, "txtPattern"},
      {"Label3", "(Example: &HCCCC)", gui::Alignment::Left, nullptr},
      {"Label4", "(Example:1)", gui::Alignment::Left, nullptr},
  };
  for (const Caption& c : captions) {
    const auto& label = dialog.Get<gui::Label>(c.name);
    EXPECT_EQ(label.DisplayText(), c.shown) << c.name;
    EXPECT_EQ(label.Align(), c.alignment) << c.name;
    if (c.buddy != nullptr) {
      ASSERT_NE(label.Buddy(), nullptr) << c.name;
      EXPECT_EQ(label.Buddy()->Name(), c.buddy) << c.name;
    }
  }
  EXPECT_EQ(dialog.Get<gui::Label>("Label1").Caption(), "&Repeat Count:");
  EXPECT_EQ(dialog.Get<gui::Label>("Label2").Caption(), "&Line Pattern (Hex):");

  for (const char* name : {"txtRepeat", "txtPattern"}) {
    EXPECT_EQ(dialog.Get<gui::TextBox>(name).MaxLength(), 16) << name;
    EXPECT_EQ(dialog.Get<gui::TextBox>(name).Text(), "0") << name;
  }
  const auto& ok = dialog.Get<gui::CommandButton>("cmdOK");
  const auto& cancel = dialog.Get<gui::CommandButton>("cmdCancel");
  EXPECT_EQ(ok.Caption(), "OK");
  EXPECT_TRUE(ok.IsDefault());
  EXPECT_FALSE(ok.IsCancel());
  EXPECT_EQ(cancel.Caption(), "Cancel");
  EXPECT_TRUE(cancel.IsCancel());
  EXPECT_FALSE(cancel.IsDefault());
}

TEST_F(LinePatternDialog, ShowsThePreviousValueAsHexPatternAndDecimalRepeat) {
  struct Shown {
    std::uint32_t previous;
    const char* pattern;
    const char* repeat;
  };
  const Shown cases[] = {
      {0, "&H0", "0"},
      {0xCCCC0001u, "&HCCCC", "1"},
      {0x000A0000u, "&HA", "0"},
      {0xFFFFFFFFu, "&HFFFF", "65535"},
      {0x0F0F0100u, "&HF0F", "256"},
  };
  for (const Shown& c : cases) {
    EXPECT_EQ(select(c.previous, [](gui::Dialog& dialog) { click(dialog, "cmdCancel"); }), c.previous);
    EXPECT_EQ(openedWith_.first, c.pattern) << std::hex << c.previous;
    EXPECT_EQ(openedWith_.second, c.repeat) << std::hex << c.previous;
  }
}

TEST_F(LinePatternDialog, OkPacksTheLow16BitsOfPatternAndRepeat) {
  struct Entry {
    std::uint32_t previous;
    const char* pattern;
    const char* repeat;
    std::uint32_t expected;
  };
  const Entry cases[] = {
      {0, "&HCCCC", "1", 0xCCCC0001u},           {0, "52428", "1", 0xCCCC0001u},
      {0, "&H12345", "1", 0x23450001u},          {0, "&HCCCC", "70000", 0xCCCC0000u | 4464u},
      {0, "&HCCCC", "-1", 0xCCCCFFFFu},          {0, "-1", "0", 0xFFFF0000u},
      {0x12345678u, "0x00FF", "3", 0x00FF0003u}, {0xCCCC0001u, "0", "0", 0u},
  };
  for (const Entry& c : cases) {
    const std::uint32_t result = select(c.previous, [&](gui::Dialog& dialog) {
      type(dialog, c.pattern, c.repeat);
      click(dialog, "cmdOK");
    });
    EXPECT_EQ(result, c.expected) << c.pattern << " / " << c.repeat;
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LinePatternDialog, ReopeningShowsTheValueChosenLast) {
  std::uint32_t pattern = 0;
  pattern = select(pattern, [](gui::Dialog& dialog) {
    type(dialog, "&HCCCC", "1");
    click(dialog, "cmdOK");
  });
  ASSERT_EQ(pattern, 0xCCCC0001u);
  EXPECT_EQ(select(pattern, [](gui::Dialog& dialog) { click(dialog, "cmdOK"); }), 0xCCCC0001u);
  EXPECT_EQ(openedWith_, std::make_pair(std::string("&HCCCC"), std::string("1")));
}

TEST_F(LinePatternDialog, AnInvalidNumberIsReportedAndTheDialogStaysOpenWithTheText) {
  const char* const invalid[] = {"", "abc", "4294967296", "&H100000000"};
  for (const char* bad : invalid) {
    for (const bool inPattern : {true, false}) {
      messages_.clear();
      const std::string pattern = inPattern ? bad : "&HCCCC";
      const std::string repeat = inPattern ? "1" : bad;
      bool stayedOpen = false;
      std::pair<std::string, std::string> kept;
      const std::uint32_t result = select(0x00F00002u, [&](gui::Dialog& dialog) {
        type(dialog, pattern, repeat);
        click(dialog, "cmdOK");
        stayedOpen = dialog.IsVisible();
        kept = {text(dialog, "txtPattern"), text(dialog, "txtRepeat")};
        click(dialog, "cmdCancel");
      });
      SCOPED_TRACE(std::string("pattern \"") + pattern + "\", repeat \"" + repeat + "\"");
      EXPECT_EQ(result, 0x00F00002u);
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(kept, std::make_pair(pattern, repeat));
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0].text, "An invalid value was entered.");
      EXPECT_EQ(messages_[0].icon, gui::MsgBoxIcon::Warning);
      EXPECT_EQ(messages_[0].caption, "Pexwick");
    }
  }
}

TEST_F(LinePatternDialog, AValidOkAfterAnInvalidOneTakesTheCorrectedValue) {
  const std::uint32_t result = select(0, [](gui::Dialog& dialog) {
    type(dialog, "&HCCCC", "x");
    click(dialog, "cmdOK");
    box(dialog, "txtRepeat").SetText("2");
    click(dialog, "cmdOK");
  });
  EXPECT_EQ(result, 0xCCCC0002u);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(LinePatternDialog, CancelEscapeAndTheCloseBoxKeepThePreviousValue) {
  const std::function<void(gui::Dialog&)> closers[] = {
      [](gui::Dialog& dialog) { click(dialog, "cmdCancel"); },
      [](gui::Dialog& dialog) { gui::test::PressKey(dialog, gui::VK_ESCAPE); },
      [](gui::Dialog& dialog) { gui::test::ClickCloseBox(dialog); },
  };
  for (const auto& close : closers) {
    const std::uint32_t result = select(0x55550003u, [&](gui::Dialog& dialog) {
      type(dialog, "&H1234", "9");
      close(dialog);
    });
    EXPECT_EQ(result, 0x55550003u);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LinePatternDialog, EnterPressesOk) {
  const std::uint32_t result = select(0, [](gui::Dialog& dialog) {
    type(dialog, "&HF0F0", "4");
    gui::test::PressKey(dialog, gui::VK_RETURN);
  });
  EXPECT_EQ(result, 0xF0F00004u);
}

TEST_F(LinePatternDialog, AccessKeysReachTheirBoxesWithTheWholeTextSelected) {
  struct Reached {
    bool focus = false;
    int selStart = -1;
    int selLength = -1;
  };
  Reached repeat;
  Reached pattern;
  const auto reached = [](gui::TextBox& target) {
    return Reached{target.HasFocus(), target.SelStart(), target.SelLength()};
  };
  select(0x00AB0123u, [&](gui::Dialog& dialog) {
    dialog.Get<gui::CommandButton>("cmdOK").SetFocus();
    gui::test::PressKey(dialog, 'L', gui::vbAltMask);
    pattern = reached(box(dialog, "txtPattern"));
    gui::test::PressKey(dialog, 'R', gui::vbAltMask);
    repeat = reached(box(dialog, "txtRepeat"));
    click(dialog, "cmdCancel");
  });
  EXPECT_TRUE(pattern.focus);
  EXPECT_EQ(pattern.selStart, 0);
  EXPECT_EQ(pattern.selLength, 4);  // "&HAB"
  EXPECT_TRUE(repeat.focus);
  EXPECT_EQ(repeat.selStart, 0);
  EXPECT_EQ(repeat.selLength, 3);  // "291"
}

TEST_F(LinePatternDialog, IsCentredOnItsOwner) {
  QWidget* ownerWindow = QWidget::find(static_cast<WId>(owner_.hWnd()));
  ASSERT_NE(ownerWindow, nullptr);
  // Large and away from the screen's edges, so that centring needs no clamping.
  ownerWindow->setGeometry(150, 120, 700, 500);
  gui::DoEvents();
  QPoint ownerCentre;
  QPoint dialogCentre;
  select(0, [&](gui::Dialog& dialog) {
    ownerCentre = ownerWindow->frameGeometry().center();
    dialogCentre = QWidget::find(static_cast<WId>(dialog.hWnd()))->frameGeometry().center();
    click(dialog, "cmdCancel");
  });
  // Without a window manager Qt places the dialog by a guess of the frame one
  // would add (some pixels to the side, a title bar's height up); the screen's
  // centre and the default place lie far further off.
  EXPECT_LE(std::abs(ownerCentre.x() - dialogCentre.x()), 16);
  EXPECT_LE(std::abs(ownerCentre.y() - dialogCentre.y()), 48);
}

}  // namespace
