#pragma once
// MDI child frames of the host's main window. A frame class registers a
// runtime class with a factory; the host creates frames only through
// CreateFrameWnd. A frame deletes itself once its window is destroyed.

#include "platform/shell/Extension.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

struct CREATESTRUCT {
  const char* title = nullptr;  // GBK
};

class CDlgFrame {
 public:
  CDlgFrame();
  virtual ~CDlgFrame();
  CDlgFrame(const CDlgFrame&) = delete;
  CDlgFrame& operator=(const CDlgFrame&) = delete;

  // Makes the frame object from the runtime class, creates its window (a
  // sub-window of the host's document area, deleted when closed) with
  // `title` (GBK) and runs OnCreate. Returns the window, or null when the
  // class is not a frame class (CDlgFrame or a class derived from it), the
  // host has no document area or OnCreate returned -1; no frame object or
  // window is left behind then. A child dialog that OnCreate created with
  // GetSafeHwnd() as its parent becomes the window's content, kept fitted
  // to the client area whenever the frame is resized or maximised.
  static HWND CreateFrameWnd(const movara::shell::RuntimeClass* frameClass, const char* title);

  // The window has been created; -1 refuses it. The base sets the title
  // (and refuses only a frame without a window).
  virtual int OnCreate(CREATESTRUCT* create);
  // The menu number this frame serves.
  void SetXTID(long menuId) { m_menuId = menuId; }
  long GetXTID() const { return m_menuId; }

  // The frame window (the parent for the frame's child dialog); null
  // before CreateFrameWnd and once the window has been destroyed.
  HWND GetSafeHwnd() const;
  // Moves and sizes the frame inside its parent (pixels, outer size).
  void MoveWindow(int x, int y, int width, int height, bool repaint = true);

  struct Impl;

 private:
  long m_menuId = 0;
  std::unique_ptr<Impl> m_impl;
};

namespace movara::shell {
// Registers `Frame` (derived from CDlgFrame) as a runtime class:
//   const RuntimeClass kFrameMainClass = FrameClass<CFrameMain>("CFrameMain");
template <class Frame>
RuntimeClass FrameClass(const char* name) {
  return RuntimeClass{name, "CDlgFrame", []() -> void* { return static_cast<CDlgFrame*>(new Frame()); }};
}
}  // namespace movara::shell
