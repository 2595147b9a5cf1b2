// CCB's migration file: every customer found is staged first, because the
// header line carries their number and total balance.

#include "bankfile/Ccb.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "panel/MigrationDlg.h"
#include "panel/WriterSteps.h"

namespace {

// The %s-free label goes to the ExportFile with the path; the success text further down spells the
// same words out in full, so a change of wording touches both.
constexpr char kCcbFile[] = "建设银行批量移行格式文件";

}  // namespace

// ExportBranches leaves the list empty in mode 0 and fills it in the other modes, returning false
// once the branch text is refused. Rows are staged in candidate order, and nothing is written
// until the pass is over.
void CMigrationDlg::ExportCcbFile(const std::string& path) {
  const std::string currency = bankfile::CcbCurrency(m_comboCurrency.GetString(-1));
  std::string branchList;
  if (!ExportBranches(branchList)) return;

  panel::ExportFile file(kCcbFile, path);
  if (!file.Open(*this)) return;
  CMemRecord nationalities;
  if (!panel::LoadNationalities(*this, nationalities)) return;
  panel::CustomerDetails details;
  if (!panel::FetchCustomerDetails(*this, customer::kColumns, branchList, {}, details, [&] { file.Discard(); }))
    return;

  bankfile::CcbStaging staging(m_recCandidate, details.rows, nationalities, currency);
  panel::PassCandidates(*this, details, [&](int row, int customerRow) {
    staging.Append(row, customerRow);
    return true;
  });

  // The first line that fails ends the loop, and Commit is then not tried, so an incomplete file
  // is not put in place.
  bool written = file.WriteLine(staging.HeaderLine());
  for (int row = 0; written && row < staging.GetCount(); ++row) written = file.WriteLine(staging.DetailLine(row));
  if (!written || !file.Commit()) {
    panel::ShowWriteFailure(*this, file, file.Failure().reason, panel::kFileLost, 0);
    return;
  }
  panel::ShowExportMessage(*this, "生成建设银行批量移行格式文件成功", movara::ui::kMbIconInformation);
}
