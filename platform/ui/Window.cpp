/*
 * Carries out the module's window calls on Qt widgets.
 */
#include "platform/ui/Window.h"

#include <QApplication>
#include <QMetaObject>
#include <QStyle>
#include <QWidget>

void ShowWindow(HWND window, int how) {
  if (!window) return;
  switch (how) {
    case SW_HIDE:
      window->hide();
      break;
    case SW_SHOWMAXIMIZED:
      window->showMaximized();
      break;
    default:
      window->show();
      break;
  }
}

void PostCloseMessage(HWND window) {
  // The close is queued, so the caller's handler returns to the event loop before the window
  // reacts.
  if (!window) return;
  // The window is the context: a window gone before the loop runs is not touched.
  QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
}

CRect GetWindowRect(HWND window) {
  if (!window) return {};
  QRect frame = window->frameGeometry();
  // A child's frame is relative to its parent and needs mapping to the screen.
  if (!window->isWindow() && window->parentWidget()) frame.moveTopLeft(window->parentWidget()->mapToGlobal(frame.topLeft()));
  // Right and bottom are exclusive: left 10 and width 100 give right 110, whereas QRect::right()
  // would give 109.
  return CRect{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

int GetCaptionHeight() {
  if (!qApp) return 0;
  return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}
