// The export button and the file button beside it: the file name of edit
// 9024 handed to the writer of the selected depository bank.

#include "module/Globals.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Format.h"

#include <string_view>

namespace {

struct BankWriter {
  std::string_view bank;
  void (CMigrationDlg::*write)(const std::string& path);
};
constexpr BankWriter kWriters[] = {
    {"GSYH", &CMigrationDlg::ExportIcbcFile},     {"NYYH", &CMigrationDlg::ExportHundsunFiles},
    {"XYYH", &CMigrationDlg::ExportHundsunFiles}, {"JSYH", &CMigrationDlg::ExportCcbFile},
    {"ZGYH", &CMigrationDlg::ExportBocFile},
};

}  // namespace

void CMigrationDlg::OnChooseFile() {
  CFileDialog dialog(true, "DAT", "*.DAT", movara::ui::kOfnHideReadOnly | movara::ui::kOfnPathMustExist,
                     "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||", this);
  if (dialog.DoModal() == movara::ui::kIdOk) SetDlgItemTextA(panel::kFileName, dialog.GetPathName().c_str());
}

void CMigrationDlg::OnExport() {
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
  const std::string bank = m_comboBank.GetString(-1);
  const BankWriter* writer = nullptr;
  for (const BankWriter& entry : kWriters) {
    if (entry.bank == bank) {
      writer = &entry;
      break;
    }
  }
  if (writer != nullptr) {
    (this->*writer->write)(path);
  } else {
    ShowError(movara::FormatText("暂时不能处理银行:%s/%s", bank.c_str(), m_comboBank.GetNote(-1).c_str()));
  }
  RelayCandidates();
}
