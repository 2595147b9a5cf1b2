#pragma once
// The migration progress window's frame: an MDI child frame holding the
// progress window, sized around it.

#include "platform/shell/DlgFrame.h"
#include "progress/ProgressDlg.h"

class CFrameProgress : public CDlgFrame {
 public:
  CFrameProgress();
  ~CFrameProgress() override;

  int OnCreate(CREATESTRUCT* create) override;

  CProgressDlg& Progress() { return m_dlgProgress; }

 private:
  CProgressDlg m_dlgProgress;
};

extern const movara::shell::RuntimeClass kFrameProgressClass;
