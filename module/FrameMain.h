#pragma once
// The module's window: an MDI child frame holding the migration panel,
// sized around it.

#include "panel/MigrationDlg.h"
#include "platform/shell/DlgFrame.h"

class CFrameMain : public CDlgFrame {
 public:
  CFrameMain();
  ~CFrameMain() override;

  int OnCreate(CREATESTRUCT* create) override;

  CMigrationDlg& Panel() { return m_dlgMigration; }

 private:
  CMigrationDlg m_dlgMigration;
};

extern const movara::shell::RuntimeClass kFrameMainClass;
