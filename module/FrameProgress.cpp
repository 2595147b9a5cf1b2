/*
 * Builds the frame around the migration progress window: the base frame is created first, then the
 * window inside it, and last the frame is resized to fit.
 */
#include "module/FrameProgress.h"

#include "module/Globals.h"

const movara::shell::RuntimeClass kFrameProgressClass =
    movara::shell::FrameClass<CFrameProgress>("CFrameProgress");

CFrameProgress::CFrameProgress() = default;
CFrameProgress::~CFrameProgress() = default;

int CFrameProgress::OnCreate(CREATESTRUCT* create) {
  if (CDlgFrame::OnCreate(create) == -1) return -1;
  m_dlgProgress.SetHost({Comm(), g_pDict, g_strTitle, g_nProgressMenuID});
  m_dlgProgress.Create(0, GetSafeHwnd());
  ShowWindow(m_dlgProgress.GetSafeHwnd(), SW_SHOW);
  const CRect window = GetWindowRect(m_dlgProgress.GetSafeHwnd());
  // A progress window of 800 by 600 under a caption of 20 gives a frame of 810 by 630.
  MoveWindow(0, 0, window.Width() + 10, window.Height() + GetCaptionHeight() + 10, true);
  SetXTID(g_nProgressMenuID);
  return 0;
}
