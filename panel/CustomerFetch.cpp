#include "panel/CustomerFetch.h"

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/CustomerDetails.h"
#include "panel/CustomerStatement.h"
#include "panel/Operator.h"
#include "platform/ui/TesselDialog.h"

#include <algorithm>
#include <set>
#include <vector>

namespace panel {
namespace {

constexpr char kStructureFailure[] = "读取客户信息结构信息失败";
constexpr char kDataFailure[] = "读取tKHXX数据失败";

// The candidates' customer numbers, each once, in order.
std::vector<std::string> CandidateCustomers(const CMemRecord& candidates) {
  const int index = candidates.FindIndex(candidate::kCustomer);
  std::set<std::string> numbers;
  for (int row = 0; row < candidates.GetCount(); ++row) numbers.insert(candidates.GetStringAt(index, row));
  return {numbers.begin(), numbers.end()};
}

bool SameLayout(const CMemRecord& a, const CMemRecord& b) {
  const movara::RecordLayout& x = a.Layout();
  const movara::RecordLayout& y = b.Layout();
  return x.rowSize == y.rowSize &&
         std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(), [](const auto& f, const auto& g) {
           return f.name == g.name && f.type == g.type && f.offset == g.offset && f.size == g.size;
         });
}

}  // namespace

bool FetchCustomerDetails(CTesselDialog& owner, const backend::HostLink& host, const CMemRecord& candidates,
                          const char* columns, const std::string& branchList, const std::string& riskList,
                          CustomerDetails& details, const std::function<void()>& onFailure) {
  const std::vector<std::string> statements = BuildCustomerStatements(
      columns, branchList, riskList, branchList.empty() ? CandidateCustomers(candidates) : std::vector<std::string>{});
  // The first answer with a structure becomes the details; later ones are
  // appended row by row and must have the same structure.
  CMemRecord part;
  for (const std::string& statement : statements) {
    part.Empty();
    CMemRecord& target = details.rows.IsDefined() ? part : details.rows;
    if (!FetchSqlIntoRecord(host, &owner, "CUSTOMER", statement.c_str(), target, kStructureFailure, kDataFailure,
                            onFailure))
      return false;
    if (&target == &details.rows || !part.IsDefined()) continue;
    if (!SameLayout(part, details.rows)) {
      if (onFailure) onFailure();
      ShowMessage(owner, host, kDataFailure, movara::ui::kMbIconError);
      return false;
    }
    for (int row = 0; row < part.GetCount(); ++row) details.rows.Append(part.RowData(row), true);
  }
  details.numberIndex = bankfile::SortCustomerDetails(details.rows);
  return true;
}

}  // namespace panel
