// The import button: the confirmation dialog for the selected bank, which
// reads the bank's answer itself.

#include "panel/BankConfirmDlg.h"
#include "panel/MigrationDlg.h"

void CMigrationDlg::OnImport() {
  CBankConfirmDlg dialog(m_host);
  dialog.m_strBankCode = m_comboBank.GetString(kSelectedEntry);
  dialog.DoModal();
}
