// Answers Qt's colour dialog from a test, the way a user would: once the
// dialog is on screen, the test's answer runs against it (set the colour and
// alpha, press OK, Escape, or close it).
#pragma once

#include <QColorDialog>
#include <QRgb>
#include <QTimer>
#include <functional>
#include <memory>

namespace pex::colorsel::testing {

// While alive, watches for the next visible colour dialog and runs `answer`
// on it once. Create it just before the call that opens the dialog.
class ColorDialogDriver {
 public:
  explicit ColorDialogDriver(std::function<void(QColorDialog&)> answer);
  ~ColorDialogDriver();
  ColorDialogDriver(const ColorDialogDriver&) = delete;
  ColorDialogDriver& operator=(const ColorDialogDriver&) = delete;

  bool answered() const { return answered_; }

 private:
  void look();

  std::function<void(QColorDialog&)> answer_;
  std::unique_ptr<QTimer> timer_;
  bool answered_ = false;
};

// Answers: pick the colour (alpha through the dialog's own alpha box) and
// press OK; press Escape; close the dialog through its close box.
void chooseAndAccept(QColorDialog& dialog, QRgb colour);
void pressEscape(QColorDialog& dialog);
void clickCloseBox(QColorDialog& dialog);

}  // namespace pex::colorsel::testing
