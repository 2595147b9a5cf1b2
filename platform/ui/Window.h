#pragma once
// Window handles and the few window calls modules make. A handle is the
// widget itself; modules never include Qt.

class QWidget;
using HWND = QWidget*;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// SW_SHOW, SW_SHOWMAXIMIZED or SW_HIDE; a null handle does nothing.
void ShowWindow(HWND window, int how);
// The close request of a window, handled when the event loop next runs.
void PostCloseMessage(HWND window);
// The outer rectangle in screen coordinates.
CRect GetWindowRect(HWND window);
// Height of a window caption (the host's MDI child title bar), in pixels.
int GetCaptionHeight();
