// ICBC's batch migration file: the account list of the Shanghai region,
// one registration per customer before any line, then the lines sorted with
// the customers who have a bank account first.

#include "bankfile/AccountList.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Icbc.h"
#include "module/Globals.h"
#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "panel/WriterSteps.h"
#include "platform/text/Format.h"
#include "platform/text/Gbk.h"

namespace {

using namespace movara::ui;

// 64 for the information icon plus 4 for Yes and No: the question about the region changes nothing
// by itself, so it has no protective default.
constexpr unsigned kPlainChoice = kMbIconInformation | kMbYesNo;                    // 68
// 48 for the warning icon, 4 for Yes and No, 256 for the second button as default: Enter pressed
// without reading means No, and nothing is registered.
constexpr unsigned kAskBeforeChange = kMbIconWarning | kMbYesNo | kMbDefaultSecond;  // 308
constexpr char kIcbcFile[] = "工行批量移行文件";

}  // namespace

// The result says whether the list is to be consulted, not whether it was read. After a No the
// record is not even created, so the caller may match against it only when true came back.
bool CMigrationDlg::LoadIcbcAccountList(CMemRecord& list) {
  if (MessageBoxA("原转帐是上海地区工行的请按是,其它地区按取消", g_strTitle.c_str(), kPlainChoice) != kIdYes)
    return false;
  // From here on the list is used, even when none is picked or it cannot
  // be read: every customer is then not listed.
  list.Create(bankfile::kAccountListDefinition);
  CFileDialog dialog(true, "TXT", "*.TXT", kOfnFileMustExist | kOfnHideReadOnly,
                     "TXT Files (*.TXT)|*.TXT|All Files (*.*)|*.*||", this);
  if (dialog.DoModal() != kIdOk) return true;
  // The dialog gives its path in GBK, while the reader is handed UTF-8.
  bankfile::ReadIcbcAccountListFile(movara::GbkToUtf8(dialog.GetPathName()), list);
  return true;
}

// Runs from tests that change nothing, through the operator's questions, to the registrations, and
// writes the lines last. Keep that order: a registration goes to the back-end at once and is not
// taken back here when the file fails later.
void CMigrationDlg::ExportIcbcFile(const std::string& path) {
  if (m_strBrokerCode.empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kBrokerCode), "尚未输入券商代码", "请输入工行分配的券商代码", 1);
    return;
  }
  const std::string currencyCode = m_comboCurrency.GetString(-1);
  const auto currency = bankfile::IcbcCurrency(currencyCode);
  if (!currency) {
    panel::RefuseCurrency(*this, currencyCode);
    return;
  }
  std::string branchList;
  if (!ExportBranches(branchList)) return;

  CMemRecord list;
  const bool listMode = LoadIcbcAccountList(list);
  // An unwritable path is reported before the question, but the file is
  // only created after Yes, so that a file of that name survives a No.
  panel::ExportFile file(kIcbcFile, path);
  if (!file.CanCreate(*this)) return;
  if (MessageBoxA("确定要生成工行批量移行文件，并在本地登记存管帐户对应关系", g_strTitle.c_str(), kAskBeforeChange) !=
      kIdYes)
    return;
  if (!file.Open(*this)) return;

  panel::CustomerDetails details;
  if (!panel::FetchCustomerDetails(*this, customer::kIcbcColumns, branchList, SqlCodeList(m_comboRisk.GetText()),
                                   details, [&] { file.Discard(); }))
    return;

  // Looked up once for the whole pass. Without list mode the record has no fields, and the key is
  // then not used.
  const int listKey = list.FindIndex(bankfile::kAccountListKey);
  const std::string bank = m_comboBank.GetString(-1);
  bankfile::IcbcOutput output(m_recCandidate, details.rows, m_strBrokerCode, *currency);
  panel::CandidateResults results(m_recCandidate);
  long refused = 0, registered = 0;
  panel::PassCandidates(
      *this, details,
      [&](int row, int customerRow) {
        // A copy, because the list may change it below. The registration and the file line both
        // take this copy, so the two carry the same account.
        std::string bankAccount = m_recCandidate.GetString(candidate::kBankAccount, row);
        if (listMode) {
          const bankfile::AccountCheck check =
              bankfile::MatchIcbcAccount(list, listKey, bankAccount, details.rows.GetString(customer::kName, customerRow),
                                         details.rows.GetString(customer::kIdNumber, customerRow));
          switch (check.outcome) {
            // An unlisted customer is still registered and written, with an empty account; a
            // consistent one takes the list's account in place of the candidate's. A mismatch in
            // name or id number ends this customer with the check's text, before anything is sent.
            case bankfile::AccountMatch::NotListed: bankAccount.clear(); break;
            case bankfile::AccountMatch::Consistent: bankAccount = check.bankAccount; break;
            case bankfile::AccountMatch::NameMismatch:
            case bankfile::AccountMatch::IdNumberMismatch: results.Set(row, check.resultText); return true;
          }
        }
        std::string refusal;
        if (!panel::RegisterCorrespondence(m_recCandidate, row, bank, bankAccount, refusal)) {
          ++refused;
          results.Set(row, refusal);
          // True moves on to the next candidate: one refusal does not end the pass.
          return true;
        }
        ++registered;
        // Marked before its line is in the file; RevokeWritten below replaces the mark should the
        // file fail.
        results.Written(row);
        output.Append(row, customerRow, bankAccount);
        return true;
      },
      [&](int row) { results.Set(row, panel::kResultNoCustomer); });

  // Needs the complete set of lines, so the file gets its first line only after the pass.
  output.Sort();
  bool written = true;
  // Stops at the first line that fails. With no lines at all, written stays true and the file is
  // committed empty.
  for (int row = 0; written && row < output.GetCount(); ++row) written = file.WriteLine(output.Line(row));
  // Commit is not tried after a failed line.
  if (!written || !file.Commit()) {
    results.RevokeWritten(panel::kResultRegisteredNotWritten);
    panel::ShowWriteFailure(*this, file, file.Failure().reason, panel::kFileLost, registered);
    return;
  }
  if (refused == 0) {
    panel::ShowExportMessage(*this, "生成工行批量移行文件成功", kMbIconInformation);
  } else {
    // With 3 refusals the message ends in "失败3笔". The pattern's %li matches refused being a long.
    panel::ShowExportMessage(*this, movara::FormatText("生成工行批量移行文件成功,失败%li笔", refused), kMbIconWarning);
  }
}
