#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "framework/platform/gui.h"

namespace {

struct ShownMessage {
  std::string text;
  gui::MsgBoxIcon icon;
  std::string caption;
};

TEST(MessageBox, HandlerSeesTextIconAndCaption) {
  std::vector<ShownMessage> shown;
  gui::test::SetMsgBoxHandler([&](std::string_view text, gui::MsgBoxIcon icon, std::string_view caption) {
    shown.push_back({std::string(text), icon, std::string(caption)});
  });
  gui::MsgBox("An invalid value was entered.", gui::MsgBoxIcon::Warning);
  gui::MsgBox("Could not reset.\r\nThis sample will now exit.", gui::MsgBoxIcon::Error, "Failure");
  gui::test::SetMsgBoxHandler(nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "An invalid value was entered.");
  EXPECT_EQ(shown[0].icon, gui::MsgBoxIcon::Warning);
  EXPECT_EQ(shown[0].caption, "Pexwick");
  EXPECT_EQ(shown[1].text, "Could not reset.\r\nThis sample will now exit.");
  EXPECT_EQ(shown[1].caption, "Failure");
}

TEST(MessageBox, RealBoxShowsTheTextAndWaitsForOk) {
  std::string text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  // Answered from inside the box's own modal loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text().toStdString();
    title = box->windowTitle().toStdString();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  gui::MsgBox("Could not reset.\r\nThis sample will now exit.", gui::MsgBoxIcon::Error, "Failure");
  EXPECT_EQ(text, "Could not reset.\nThis sample will now exit.");
  EXPECT_EQ(title, "Failure");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
}

TEST(EndProgram, TestHandlerObservesTheEnd) {
  int ends = 0;
  gui::test::SetEndProgramHandler([&] {
    ++ends;
    throw gui::ProgramEnded();
  });
  EXPECT_THROW(gui::EndProgram(), gui::ProgramEnded);
  gui::test::SetEndProgramHandler(nullptr);
  EXPECT_EQ(ends, 1);
}

TEST(EndProgramDeathTest, EndsTheProcessQuietly) {
  EXPECT_EXIT(gui::EndProgram(), testing::ExitedWithCode(0), "");
}

TEST(EndProgramDeathTest, HandlerThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        gui::test::SetEndProgramHandler([] {});
        gui::EndProgram();
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
