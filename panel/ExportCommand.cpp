// The export button and the file button beside it: the file name of edit
// 9024 and the panel's choices handed, as one request, to the export
// pipeline in the selected bank's layout.

#include "bankfile/BankProfiles.h"
#include "panel/ExportPipeline.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Format.h"

void CMigrationDlg::OnChooseFile() {
  CFileDialog dialog(true, "DAT", "*.DAT", movara::ui::kOfnHideReadOnly | movara::ui::kOfnPathMustExist,
                     "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||", this);
  // A cancelled dialog leaves the name already in the edit as it was.
  if (dialog.DoModal() == movara::ui::kIdOk) SetDlgItemTextA(panel::kFileName, dialog.GetPathName().c_str());
}

void CMigrationDlg::OnExport() {
  // Brings the controls' contents into the members before the mode and broker code are read below.
  UpdateData(true);
  const std::string path = GetDlgItemTextA(panel::kFileName);
  if (path.empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kFileName), "尚未输入要导出的文件名称", "请输入要导出的文件名称", 1);
    return;
  }
  if (m_recCandidate.GetCount() < 1) {
    ShowError("请选择需要批量移行的客户群体后再执行");
    return;
  }
  const std::string bank = m_comboBank.GetString(kSelectedEntry);
  const bankfile::BankProfile* profile = bankfile::FindBankProfile(bank);
  // A bank without a profile and one whose profile has no layout end in the same message, which
  // names the bank and its note.
  if (profile != nullptr && profile->layout != nullptr) {
    panel::ExportRequest request;
    request.bank = profile;
    request.mode = m_nMode;
    request.currency = m_comboCurrency.GetString(kSelectedEntry);
    request.brokerCode = m_strBrokerCode;
    request.branches = m_treeBranch.GetWindowTextA();
    request.riskLevels = m_comboRisk.GetText();
    request.path = path;
    // The request points at the panel's own record, so the results the export sets per row land
    // directly in these candidates.
    request.candidates = &m_recCandidate;
    panel::RunExport(request, Context());
  } else {
    ShowError(movara::FormatText("暂时不能处理银行:%s/%s", bank.c_str(), m_comboBank.GetNote(kSelectedEntry).c_str()));
  }
  // Reached after a refused bank as well as after an export, whatever its outcome; only the two
  // checks at the top return before it.
  RelayCandidates();
}
