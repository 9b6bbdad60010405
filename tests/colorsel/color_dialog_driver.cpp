// The colour dialog is found among the top-level widgets from a timer that
// fires inside the dialog's own modal loop.
#include "tests/colorsel/color_dialog_driver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

namespace pex::colorsel::testing {

namespace {

QColorDialog* visibleColorDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QColorDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// The alpha box is the buddy of the label the dialog shows only with its
// alpha channel on.
QSpinBox* alphaBox(QColorDialog& dialog) {
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->isVisible() && label->text().remove('&') == QStringLiteral("Alpha channel:"))
      return qobject_cast<QSpinBox*>(label->buddy());
  }
  return nullptr;
}

}  // namespace

ColorDialogDriver::ColorDialogDriver(std::function<void(QColorDialog&)> answer)
    : answer_(std::move(answer)), timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(10);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { look(); });
  timer_->start();
}

ColorDialogDriver::~ColorDialogDriver() { timer_->stop(); }

void ColorDialogDriver::look() {
  QColorDialog* dialog = visibleColorDialog();
  if (dialog == nullptr) return;
  timer_->stop();
  answered_ = true;
  answer_(*dialog);
}

void chooseAndAccept(QColorDialog& dialog, QRgb colour) {
  dialog.setCurrentColor(QColor(qRed(colour), qGreen(colour), qBlue(colour)));
  if (QSpinBox* alpha = alphaBox(dialog)) {
    alpha->setFocus();
    alpha->selectAll();
    QTest::keyClicks(alpha, QString::number(qAlpha(colour)));
    QTest::keyClick(alpha, Qt::Key_Tab);
  }
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->click();
}

void pressEscape(QColorDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

void clickCloseBox(QColorDialog& dialog) {
  if (QWindow* window = dialog.windowHandle())
    window->close();
  else
    dialog.close();
}

}  // namespace pex::colorsel::testing
