// The Hundsun-interface pair: the main file the operator names and CGZJ.DAT
// beside it, two lines per customer; for Industrial Bank each customer is
// registered before its lines.

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Hundsun.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "panel/WriterSteps.h"

namespace {

constexpr char kMainFile[] = "恒生接口批量移行格式文件";
constexpr char kFundsFile[] = "恒生接口批量移行存管资金文件";
constexpr char kRegisteringBank[] = "XYYH";

}  // namespace

void CMigrationDlg::ExportHundsunFiles(const std::string& path) {
  if (m_strBrokerCode.empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kBrokerCode), "尚未输入券商代码", "请输入银行分配的券商代码", 1);
    return;
  }
  const std::string currencyCode = m_comboCurrency.GetString(-1);
  const auto currency = bankfile::HundsunCurrency(currencyCode);
  if (!currency) {
    panel::RefuseCurrency(*this, currencyCode);
    return;
  }
  // The funds file would take the main file's place.
  if (bankfile::IsHundsunFundsName(path)) {
    ShowError("恒生接口批量移行格式文件不能命名为CGZJ.DAT(存管资金文件使用这个名称),请换一个文件名");
    return;
  }
  std::string branchList;
  if (!ExportBranches(branchList)) return;

  panel::ExportFile main(kMainFile, path);
  if (!main.Open(*this)) return;
  panel::ExportFile funds(kFundsFile, bankfile::HundsunFundsPath(path));
  if (!funds.Open(*this)) return;

  CMemRecord nationalities;
  if (!panel::LoadNationalities(*this, nationalities)) return;
  panel::CustomerDetails details;
  if (!panel::FetchCustomerDetails(*this, customer::kColumns, branchList, {}, details, [&] {
        main.Discard();
        funds.Discard();
      }))
    return;

  const std::string bank = m_comboBank.GetString(-1);
  const bool registering = bank == kRegisteringBank;
  bankfile::HundsunLines lines(m_recCandidate, details.rows, nationalities, m_strBrokerCode, *currency);
  panel::CandidateResults results(m_recCandidate);
  long registered = 0;
  // A registration is sent before its customer's lines; a write that fails
  // ends the pass, so that no more customers are registered for files that
  // will not be there.
  const bool passed = panel::PassCandidates(*this, details, [&](int row, int customerRow) {
    if (registering) {
      std::string refusal;
      if (!panel::RegisterCorrespondence(m_recCandidate, row, bank, m_recCandidate.GetString(candidate::kBankAccount, row),
                                         refusal)) {
        results.Set(row, refusal);
        return true;
      }
      ++registered;
    }
    results.Written(row);
    return main.WriteLine(lines.MainLine(row, customerRow)) && funds.WriteLine(lines.FundsLine(row, customerRow));
  });

  bankfile::FileFailure failure;
  if (!passed) failure = main.Failure().reason.empty() ? funds.Failure() : main.Failure();
  if (!passed || !bankfile::CommitTogether(main.Output(), funds.Output(), failure)) {
    results.RevokeWritten(registering ? panel::kResultRegisteredNotWritten : panel::kResultNotWritten);
    const panel::ExportFile& failed = failure.path == funds.Output().Path() ? funds : main;
    panel::ShowWriteFailure(*this, failed, failure.reason, panel::kPairLost, registered);
    return;
  }
  panel::ShowExportMessage(*this, "生成恒生接口批量移行格式文件成功", movara::ui::kMbIconInformation);
}
