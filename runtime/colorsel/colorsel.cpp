// libcolorsel: the colour chooser the program loads at its first colour
// command. It runs inside the program's own QApplication, shows Qt's colour
// dialog with the alpha channel and hands the colour back in the program's
// packed layout, which is exactly Qt's QRgb (0xAARRGGBB).
#include "framework/platform/colorsel.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QThread>
#include <QWidget>
#include <cstdint>
#include <type_traits>

namespace {

// The dialog needs a widget application, and widgets live on its thread only.
bool canShowDialogs() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

std::uint32_t chooseColour(std::uint32_t owner, std::uint32_t colour) {
  QWidget* parent = owner == 0 ? nullptr : QWidget::find(static_cast<WId>(owner));
  QColorDialog dialog(parent ? parent->window() : nullptr);
  dialog.setWindowTitle(QStringLiteral("Color"));
  // Native choosers on some desktops drop the alpha channel.
  dialog.setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
  // Only after the alpha channel is on: until then the dialog drops a colour's alpha.
  dialog.setCurrentColor(QColor::fromRgba(colour));
  if (dialog.exec() != QDialog::Accepted) return colour;
  return dialog.selectedColor().rgba();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t rt_choose_color(std::uint32_t owner,
                                                                                std::uint32_t colour) {
  if (!canShowDialogs()) return colour;
  // Nothing may unwind into the caller, which knows only C.
  try {
    return chooseColour(owner, colour);
  } catch (...) {
    return colour;
  }
}

// The caller reaches the function through this type, so keep them in step.
static_assert(std::is_same_v<decltype(rt_choose_color), rt_choose_color_fn>);
