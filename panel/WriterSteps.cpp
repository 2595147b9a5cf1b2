/*
 * Carries out the steps from which a bank export is put together. FetchCustomerDetails gathers and
 * sorts the customer rows, and PassCandidates then finds the row of each candidate through the
 * column index that the sort returned. What happens to a candidate is left to the caller's
 * callbacks. CandidateResults remembers the rows marked as written, so that a later file failure
 * can change their text. A refused registration goes back to the caller as text, while file
 * failures are shown in a message box.
 */
#include "panel/WriterSteps.h"

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerDetails.h"
#include "module/Globals.h"
#include "panel/BatchProgress.h"
#include "panel/CustomerStatement.h"
#include "panel/MigrationDlg.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/shell/VarnoDict.h"
#include "platform/text/Format.h"
#include "platform/text/Gbk.h"

#include <algorithm>
#include <set>

namespace panel {
namespace {

using movara::FormatText;

constexpr char kStructureFailure[] = "读取客户信息结构信息失败";
constexpr char kDataFailure[] = "读取tKHXX数据失败";
constexpr char kProgressText[] = "正在生成批量移行文件";
constexpr long kNoBankAccount = 4;

// The candidates' customer numbers, each once, in order.
std::vector<std::string> CandidateCustomers(const CMemRecord& candidates) {
  // The set drops duplicates, so a customer with two fund accounts among the candidates is asked
  // for once. Its order is that of text: "10" comes before "9".
  const int index = candidates.FindIndex(candidate::kCustomer);
  std::set<std::string> numbers;
  for (int row = 0; row < candidates.GetCount(); ++row) numbers.insert(candidates.GetStringAt(index, row));
  return {numbers.begin(), numbers.end()};
}

// Rows are appended as raw bytes, so equal column names are not enough: type, offset, size and the
// row size must agree too. The four-iterator form of std::equal also gives false when the numbers
// of fields differ.
bool SameLayout(const CMemRecord& a, const CMemRecord& b) {
  const movara::RecordLayout& x = a.Layout();
  const movara::RecordLayout& y = b.Layout();
  return x.rowSize == y.rowSize &&
         std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(), [](const auto& f, const auto& g) {
           return f.name == g.name && f.type == g.type && f.offset == g.offset && f.size == g.size;
         });
}

}  // namespace

bool FetchCustomerDetails(CMigrationDlg& panel, const char* columns, const std::string& branchList,
                          const std::string& riskList, CustomerDetails& details,
                          const std::function<void()>& onFailure) {
  // The candidates' numbers are collected only without a branch list; with one, the branches
  // choose the customers and the vector stays empty.
  const std::vector<std::string> statements = BuildCustomerStatements(
      columns, branchList, riskList, branchList.empty() ? CandidateCustomers(panel.m_recCandidate) : std::vector<std::string>{});
  // The first answer with a structure becomes the details; later ones are
  // appended row by row and must have the same structure.
  CMemRecord part;
  for (const std::string& statement : statements) {
    part.Empty();
    // With three statements that all answer with a structure, the first fills details.rows
    // directly and the other two go through `part`, which is emptied before each.
    CMemRecord& target = details.rows.IsDefined() ? part : details.rows;
    if (!FetchSqlIntoRecord(&panel, "CUSTOMER", statement.c_str(), target, kStructureFailure, kDataFailure, onFailure))
      return false;
    // Rows fetched straight into the details must not be appended to themselves, and an answer
    // without a structure has nothing to add.
    if (&target == &details.rows || !part.IsDefined()) continue;
    if (!SameLayout(part, details.rows)) {
      if (onFailure) onFailure();
      ShowExportMessage(panel, kDataFailure, movara::ui::kMbIconError);
      return false;
    }
    for (int row = 0; row < part.GetCount(); ++row) details.rows.Append(part.RowData(row), true);
  }
  // Sorting waits until the last part is in, because rows appended afterwards would break the
  // order. The returned index goes with these rows into each lookup.
  details.numberIndex = bankfile::SortCustomerDetails(details.rows);
  return true;
}

bool PassCandidates(CMigrationDlg& panel, const CustomerDetails& details,
                    const std::function<bool(int row, int customerRow)>& found,
                    const std::function<void(int row)>& missing) {
  const CMemRecord& candidates = panel.m_recCandidate;
  const int customerIndex = candidates.FindIndex(candidate::kCustomer);
  const auto progress = OpenBatchProgress(panel, kProgressText, candidates.GetCount());
  for (int row = 0; row < candidates.GetCount(); ++row) {
    const int customerRow =
        bankfile::FindCustomer(details.rows, details.numberIndex, candidates.GetStringAt(customerIndex, row));
    if (customerRow >= 0) {
      // A pass ended here reports false without counting this row as a step, while a missing
      // customer does not end the pass.
      if (!found(row, customerRow)) return false;
    } else if (missing) {
      missing(row);
    }
    progress->Step();
  }
  return true;
}

bool RegisterCorrespondence(const CMemRecord& candidates, int row, const std::string& bank,
                            const std::string& bankAccount, std::string& refusal) {
  using namespace movara::comm;
  CCustomFix* comm = Comm();
  if (comm == nullptr) {
    refusal = "未连接后台服务";
    return false;
  }
  comm->CreateHead(kFnRegister);
  comm->SetItem(kTagFundAccount, candidates.GetString(candidate::kFundAccount, row), true);
  comm->SetItem(kTagCustomer, candidates.GetString(candidate::kCustomer, row), true);
  comm->SetItem(kTagBank, bank, true);
  if (!bankAccount.empty()) {
    comm->SetItem(kTagBankAccount, bankAccount, true);
  } else {
    comm->SetItem(kTagNoBankAccount, kNoBankAccount, true);
  }
  comm->More(nullptr);
  // More can be false without a refusal, so the code decides: 0 or above counts as registered.
  if (comm->GetCode() >= 0) return true;
  refusal = FormatText("%li/%s", comm->GetCode(), comm->GetErrMsg().c_str());
  return false;
}

void CandidateResults::Set(int row, const std::string& text) {
  m_candidates.Set(candidate::kResult, text.c_str(), row);
}

void CandidateResults::Written(int row) {
  // Rows are remembered by number. Sorting or deleting candidates before RevokeWritten would make
  // it mark the wrong ones.
  Set(row, kResultWritten);
  m_written.push_back(row);
}

void CandidateResults::RevokeWritten(const char* text) {
  // After Written(2), Written(5) and Set(3, ...), only rows 2 and 5 get the new text. Clearing the
  // list makes a second call change nothing.
  for (int row : m_written) Set(row, text);
  m_written.clear();
}

void RefuseCurrency(CTesselDialog& owner, const std::string& currency) {
  ShowExportMessage(owner, FormatText("暂时不能处理币种:%s", currency.c_str()), movara::ui::kMbIconError);
}

bool LoadNationalities(CTesselDialog& owner, CMemRecord& nationalities) {
  // The order matters: without a dictionary nothing is loaded, and the table is prepared only once
  // it has been loaded. All three failures give the same message.
  if (g_pDict && g_pDict->GetMemRecDict(nationalities, "tGJDM", nullptr, nullptr, true) &&
      bankfile::PrepareNationalityTable(nationalities)) {
    return true;
  }
  ShowExportMessage(owner, "加载国籍代码对照缓存失败", movara::ui::kMbIconError);
  return false;
}

// The GBK path is kept for messages, while the output file gets the name in UTF-8. `kind` is kept
// as a pointer, so its text must outlive this object.
ExportFile::ExportFile(const char* kind, const std::string& gbkPath)
    : m_kind(kind), m_gbkPath(gbkPath), m_file(movara::GbkToUtf8(gbkPath)) {}

bool ExportFile::CanCreate(CTesselDialog& owner) const {
  bankfile::FileFailure failure;
  if (bankfile::CanCreateFile(m_file.Path(), failure)) return true;
  ShowOpenFailure(owner);
  return false;
}

bool ExportFile::Open(CTesselDialog& owner) {
  if (m_file.Open()) return true;
  ShowOpenFailure(owner);
  return false;
}

void ExportFile::ShowOpenFailure(CTesselDialog& owner) const {
  ShowExportMessage(owner, FormatText("打开%s:%s失败", m_kind, m_gbkPath.c_str()), movara::ui::kMbIconError);
}

void ShowWriteFailure(CTesselDialog& owner, const ExportFile& file, const std::string& reason, const char* lost,
                      long registered) {
  std::string text =
      FormatText("写入%s:%s失败(%s),%s", file.Kind(), file.GbkPath().c_str(), reason.c_str(), lost);
  // Registrations made before the failure are not undone here, so the operator is told their
  // number: 3 adds the sentence, 0 leaves it out.
  if (registered > 0) text += FormatText(",已在后台登记%ld笔存管帐户对应关系", registered);
  ShowExportMessage(owner, text, movara::ui::kMbIconError);
}

void ShowExportMessage(CTesselDialog& owner, const std::string& text, unsigned style) {
  owner.MessageBoxA(text.c_str(), g_strTitle.c_str(), style);
}

}  // namespace panel
