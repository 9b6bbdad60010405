// Test drivers: close boxes and key presses delivered along the window
// system's path, so shortcuts, default and cancel buttons and KeyDown see them.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "runtime/gui/gui_internal.h"

namespace gui::test {

namespace {

QWidget* windowOf(HWND handle) {
  QWidget* window = QWidget::find(static_cast<WId>(handle));
  if (window == nullptr) throw std::invalid_argument("no window with that handle");
  return window;
}

void closeThroughWindowSystem(QWidget* window) {
  if (QWindow* handle = window->windowHandle())
    handle->close();
  else
    window->close();
  pex::gui::rethrowHeld();
}

void press(QWidget* window, int keyCode, int shiftMask) {
  const int key = pex::gui::qtKeyFromVirtualKey(keyCode);
  if (key == 0) throw std::invalid_argument("key code without a key");
  // Shortcuts only reach the active window.
  window->activateWindow();
  QApplication::setActiveWindow(window);
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr || target->window() != window) target = window;
  QTest::keyClick(target, Qt::Key(key), pex::gui::qtModifiersFromShiftMask(shiftMask));
  pex::gui::rethrowHeld();
}

}  // namespace

void ClickCloseBox(Form& form) { closeThroughWindowSystem(windowOf(form.hWnd())); }
void ClickCloseBox(Dialog& dialog) { closeThroughWindowSystem(windowOf(dialog.hWnd())); }
void PressKey(Form& form, int keyCode, int shiftMask) { press(windowOf(form.hWnd()), keyCode, shiftMask); }
void PressKey(Dialog& dialog, int keyCode, int shiftMask) {
  press(windowOf(dialog.hWnd()), keyCode, shiftMask);
}

}  // namespace gui::test
