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

  // Makes the frame object from the runtime class, creates its window in
  // the host's document area with `title` (GBK) and runs OnCreate. Returns
  // the window, or null (the object is then deleted) when the class is not
  // a frame class, the host has no document area or OnCreate returned -1.
  static HWND CreateFrameWnd(const movara::shell::RuntimeClass* frameClass, const char* title);

  // The window has been created; -1 refuses it. The base sets the title.
  virtual int OnCreate(CREATESTRUCT* create);
  // The menu number this frame serves.
  void SetXTID(long menuId) { m_menuId = menuId; }
  long GetXTID() const { return m_menuId; }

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
