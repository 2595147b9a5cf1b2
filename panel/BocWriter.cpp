// BOC's migration file: one line per customer found, in candidate order.

#include "bankfile/Boc.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "panel/MigrationDlg.h"
#include "panel/WriterSteps.h"

namespace {

constexpr char kBocFile[] = "中国银行批量移行格式文件";

}  // namespace

// The currency and the branches are settled before the file is opened, so a refusal there leaves
// the file at `path` untouched. Each later step ends the export when it fails.
void CMigrationDlg::ExportBocFile(const std::string& path) {
  const std::string currencyCode = m_comboCurrency.GetString(-1);
  const auto currency = bankfile::BocCurrency(currencyCode);
  if (!currency) {
    panel::RefuseCurrency(*this, currencyCode);
    return;
  }
  std::string branchList;
  if (!ExportBranches(branchList)) return;

  panel::ExportFile file(kBocFile, path);
  if (!file.Open(*this)) return;
  panel::CustomerDetails details;
  // The file is already open here, so the fetch is handed a way to discard it.
  if (!panel::FetchCustomerDetails(*this, customer::kColumns, branchList, {}, details, [&] { file.Discard(); }))
    return;

  bankfile::BocLines lines(m_recCandidate, details.rows, *currency);
  const bool written = panel::PassCandidates(
      *this, details, [&](int row, int customerRow) { return file.WriteLine(lines.Line(row, customerRow)); });
  // Commit runs only after a pass that reported success, since || stops at a failed one; both
  // failures end in the same message.
  if (!written || !file.Commit()) {
    panel::ShowWriteFailure(*this, file, file.Failure().reason, panel::kFileLost, 0);
    return;
  }
  panel::ShowExportMessage(*this, "生成中国银行批量移行格式文件成功", movara::ui::kMbIconInformation);
}
