#include "module/FrameMain.h"

#include "module/Extension.h"
#include "module/Globals.h"

const movara::shell::RuntimeClass kFrameMainClass = movara::shell::FrameClass<CFrameMain>("CFrameMain");

CFrameMain::CFrameMain() = default;
CFrameMain::~CFrameMain() = default;

int CFrameMain::OnCreate(CREATESTRUCT* create) {
  if (CDlgFrame::OnCreate(create) == -1) return -1;

  // The panel works with what the host handed the module. Its own set-up
  // runs inside Create; its result does not stop the frame: a refusing
  // panel closes the frame itself afterwards.
  m_dlgMigration.SetHost({Comm(), g_pDict, g_strTitle, g_nMenuID});
  m_dlgMigration.Create(movara::module::kPanelTemplateId, GetSafeHwnd());
  ShowWindow(m_dlgMigration.GetSafeHwnd(), SW_SHOW);

  const CRect panel = GetWindowRect(m_dlgMigration.GetSafeHwnd());
  const int caption = GetCaptionHeight();
  MoveWindow(0, 0, panel.Width() + 10, panel.Height() + caption + 10, true);
  SetXTID(g_nMenuID);
  return 0;
}
