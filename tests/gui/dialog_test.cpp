#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

#include "framework/platform/gui.h"

namespace {

// A dialog laid out like the program's small entry dialogs.
class EntryDialog : public gui::Dialog {
 public:
  explicit EntryDialog(bool withCancel = true) : gui::Dialog("Entry", 4680, 1830) {
    AddLabel("Label1", "&Repeat Count:", 0, 360, 1575, 255, gui::Alignment::Right);
    txtRepeat = &AddTextBox("txtRepeat", 1800, 360, 1215, 285);
    AddLabel("Label3", "(Example: &&HCCCC)", 1800, 1440, 2415, 255);
    ok = &AddCommandButton("cmdOK", "OK", 3240, 240, 1215, 375, true, false);
    cancel = &AddCommandButton("cmdCancel", "Cancel", 3240, 720, 1215, 375, false, withCancel);
    ok->SetClickHandler([this] {
      result = "ok";
      Close();
    });
    cancel->SetClickHandler([this] {
      result = "cancel";
      Close();
    });
  }
  void Load() override { ++loads; }
  void OnClose() override { result = "closebox"; }

  gui::TextBox* txtRepeat;
  gui::CommandButton* ok;
  gui::CommandButton* cancel;
  std::string result;
  int loads = 0;
};

// Runs `inside` from the dialog's modal loop, then makes sure the loop ends.
void showModalWith(gui::Dialog& dialog, std::function<void(gui::Dialog&)> inside) {
  gui::test::SetModalShownHandler([&](gui::Dialog& shown) {
    inside(shown);
    if (shown.IsVisible()) shown.Close();
  });
  dialog.ShowModal();
  gui::test::SetModalShownHandler(nullptr);
}

QWidget* widgetOf(gui::Dialog& dialog) { return QWidget::find(static_cast<WId>(dialog.hWnd())); }

TEST(Dialog, ControlsArePlacedInTwips) {
  gui::Dialog dialog("Layout", 5865, 2805);
  gui::Frame& frame = dialog.AddFrame("fraMode", "Rendering Mode", 120, 1320, 4575, 1335);
  gui::OptionButton& option =
      dialog.AddOptionButton("optMode", 1, "&Fullscreen", 240, 690, 1455, 375, &frame);
  gui::ComboBox& list = dialog.AddComboBox("cboModes", 2040, 720, 2295, 315, &frame);
  EXPECT_EQ(dialog.ScaleWidth(), 391);
  EXPECT_EQ(dialog.ScaleHeight(), 187);
  EXPECT_EQ(frame.Left(), 120);
  EXPECT_EQ(frame.Top(), 1320);
  EXPECT_EQ(frame.Width(), 4575);
  EXPECT_EQ(frame.Height(), 1335);
  // Inside a frame, positions are the frame's own.
  EXPECT_EQ(option.Left(), 240);
  EXPECT_EQ(option.Top(), 690);
  EXPECT_EQ(list.Width(), 2295);
  QWidget* listWidget = widgetOf(dialog)->childAt(120 / 15 + 2040 / 15 + 5, 1320 / 15 + 720 / 15 + 5);
  ASSERT_NE(listWidget, nullptr);
  EXPECT_EQ(&dialog.Get<gui::ComboBox>("cboModes"), &list);
  EXPECT_EQ(&dialog.Get<gui::OptionButton>("optMode", 1), &option);
  EXPECT_EQ(dialog.FindControl("optMode"), nullptr);  // it is in an array
  EXPECT_THROW(dialog.Get<gui::TextBox>("cboModes"), std::out_of_range);
}

TEST(Dialog, LabelsShowAccessKeysAndMoveFocusToTheNextControl) {
  EntryDialog dialog;
  auto& repeat = dialog.Get<gui::Label>("Label1");
  auto& example = dialog.Get<gui::Label>("Label3");
  EXPECT_EQ(repeat.Buddy(), dialog.txtRepeat);
  EXPECT_EQ(repeat.DisplayText(), "Repeat Count:");
  EXPECT_EQ(repeat.Align(), gui::Alignment::Right);
  EXPECT_EQ(example.DisplayText(), "(Example: &HCCCC)");
  EXPECT_EQ(example.Buddy(), dialog.ok);
  // Shown as the user sees it.
  auto labels = widgetOf(dialog)->findChildren<QLabel*>();
  bool found = false;
  for (QLabel* label : labels)
    if (label->text() == "(Example: &&HCCCC)" && label->buddy() != nullptr) found = true;
  EXPECT_TRUE(found);

  showModalWith(dialog, [&](gui::Dialog&) {
    dialog.ok->SetFocus();
    gui::test::PressKey(dialog, gui::VK_A + ('R' - 'A'), gui::vbAltMask);
    EXPECT_TRUE(dialog.txtRepeat->HasFocus());
  });
}

TEST(Dialog, LabelWithoutWidthIsSizedToItsText) {
  gui::Dialog dialog("Sizes", 3000, 3000);
  auto& shortLabel = dialog.AddLabel("lblShort", "&A:", 0, 0, 0, 0);
  auto& longLabel = dialog.AddLabel("lblLong", "A much longer caption:", 0, 600, 0, 0);
  EXPECT_GT(shortLabel.Width(), 0);
  EXPECT_GT(shortLabel.Height(), 0);
  EXPECT_GT(longLabel.Width(), 3 * shortLabel.Width());
  EXPECT_EQ(longLabel.Buddy(), nullptr);
}

TEST(Dialog, TextBoxLimitsLengthAndSelects) {
  EntryDialog dialog;
  gui::TextBox& text = *dialog.txtRepeat;
  text.SetMaxLength(16);
  EXPECT_EQ(text.MaxLength(), 16);
  text.SetText("12345678901234567890");
  EXPECT_EQ(text.Text(), "1234567890123456");
  text.SetText("&HCCCC");
  text.SetSelStart(2);
  text.SetSelLength(3);
  EXPECT_EQ(text.SelStart(), 2);
  EXPECT_EQ(text.SelLength(), 3);
  text.SetSelLength(100);
  EXPECT_EQ(text.SelLength(), 4);
  text.SetSelStart(0);
  EXPECT_EQ(text.SelLength(), 0);
}

TEST(Dialog, GotFocusRunsWhenTheBoxGetsFocus) {
  EntryDialog dialog;
  int focusCount = 0;
  dialog.txtRepeat->SetText("4096");
  dialog.txtRepeat->SetGotFocusHandler([&] {
    ++focusCount;
    dialog.txtRepeat->SetSelStart(0);
    dialog.txtRepeat->SetSelLength(static_cast<int>(dialog.txtRepeat->Text().size()));
  });
  showModalWith(dialog, [&](gui::Dialog&) {
    dialog.ok->SetFocus();
    const int before = focusCount;
    dialog.txtRepeat->SetFocus();
    EXPECT_EQ(focusCount, before + 1);
    EXPECT_EQ(dialog.txtRepeat->SelLength(), 4);
  });
}

TEST(Dialog, DropDownListSelection) {
  gui::Dialog dialog("Lists", 3000, 1000);
  gui::ComboBox& list = dialog.AddComboBox("cboList", 0, 0, 2000, 315);
  int clicks = 0;
  list.SetClickHandler([&] { ++clicks; });
  EXPECT_EQ(list.ListIndex(), -1);
  list.AddItem("HAL");
  list.AddItem("REF");
  EXPECT_EQ(list.ListCount(), 2);
  EXPECT_EQ(list.ListIndex(), -1);  // adding selects nothing
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(list.List(1), "REF");
  list.SetListIndex(1);
  EXPECT_EQ(list.ListIndex(), 1);
  EXPECT_EQ(clicks, 1);
  list.SetListIndex(-1);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_THROW(list.SetListIndex(2), std::out_of_range);
  EXPECT_THROW(list.List(-1), std::out_of_range);
  list.SetListIndex(0);
  const int beforeClear = clicks;
  list.Clear();
  EXPECT_EQ(list.ListCount(), 0);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(clicks, beforeClear);
  list.SetEnabled(false);
  EXPECT_FALSE(list.Enabled());
}

TEST(Dialog, OptionButtonsFormOneGroupReportingTheirIndex) {
  gui::Dialog dialog("Options", 3000, 2000);
  gui::Frame& frame = dialog.AddFrame("fra", "Mode", 0, 0, 3000, 2000);
  auto& window = dialog.AddOptionButton("optMode", 0, "&Window", 240, 240, 1815, 375, &frame);
  auto& full = dialog.AddOptionButton("optMode", 1, "&Fullscreen", 240, 690, 1455, 375, &frame);
  std::vector<int> picked;
  window.SetClickHandler([&](int index) { picked.push_back(index); });
  full.SetClickHandler([&](int index) { picked.push_back(index); });
  window.SetValue(true);
  full.SetValue(true);
  EXPECT_FALSE(window.Value());
  EXPECT_TRUE(full.Value());
  full.SetValue(false);
  EXPECT_FALSE(full.Value());
  EXPECT_EQ(picked, (std::vector<int>{0, 1}));
  EXPECT_EQ(full.Caption(), "&Fullscreen");
}

TEST(Dialog, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
  EntryDialog byEnter;
  showModalWith(byEnter, [&](gui::Dialog&) {
    byEnter.txtRepeat->SetFocus();
    gui::test::PressKey(byEnter, gui::VK_RETURN);
  });
  EXPECT_EQ(byEnter.result, "ok");
  EXPECT_EQ(byEnter.loads, 1);
  EXPECT_FALSE(byEnter.IsVisible());

  EntryDialog byEscape;
  showModalWith(byEscape, [&](gui::Dialog&) { gui::test::PressKey(byEscape, gui::VK_ESCAPE); });
  EXPECT_EQ(byEscape.result, "cancel");
}

TEST(Dialog, EscapeDoesNothingWithoutACancelButton) {
  EntryDialog dialog(false);
  showModalWith(dialog, [&](gui::Dialog&) {
    gui::test::PressKey(dialog, gui::VK_ESCAPE);
    EXPECT_TRUE(dialog.IsVisible());
  });
  EXPECT_EQ(dialog.result, "");
}

TEST(Dialog, CloseBoxRunsOnCloseAndEndsTheModalLoop) {
  EntryDialog dialog;
  showModalWith(dialog, [&](gui::Dialog& shown) {
    EXPECT_EQ(&shown, &dialog);
    EXPECT_TRUE(dialog.IsVisible());
    gui::test::ClickCloseBox(dialog);
  });
  EXPECT_EQ(dialog.result, "closebox");
  EXPECT_FALSE(dialog.IsVisible());
}

TEST(Dialog, HandlerFailureClosesTheDialogAndLeavesShowModal) {
  EntryDialog dialog;
  dialog.ok->SetClickHandler([] { throw std::runtime_error("bad input"); });
  gui::test::SetModalShownHandler([&](gui::Dialog&) { dialog.ok->Click(); });
  // The click itself rethrows inside the hook; the hook's own failure ends the loop.
  EXPECT_THROW(dialog.ShowModal(), std::runtime_error);
  gui::test::SetModalShownHandler(nullptr);
  EXPECT_FALSE(dialog.IsVisible());
}

TEST(Dialog, DialogOwnedByTheShownForm) {
  gui::Form form;
  form.Show();
  gui::DoEvents();
  EntryDialog dialog;
  EXPECT_EQ(widgetOf(dialog)->parentWidget(), QWidget::find(static_cast<WId>(form.hWnd())));
  EXPECT_TRUE(widgetOf(dialog)->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(widgetOf(dialog)->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(widgetOf(dialog)->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  form.Close();
}

}  // namespace
