// The import button: the confirmation dialog for the selected bank, which
// reads the bank's answer itself.

#include "panel/BankConfirmDlg.h"
#include "panel/MigrationDlg.h"

void CMigrationDlg::OnImport() {
  CBankConfirmDlg dialog;
  dialog.m_strBankCode = m_comboBank.GetString(-1);
  dialog.DoModal();
}
