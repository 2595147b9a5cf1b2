/*
 * Collects the customer rows of one export by running one or more SELECT statements and merging
 * their answers into a single record. FetchCustomerDetails chooses the customers by branch list
 * or, without one, by the candidates' distinct numbers. Each statement's answer goes through the
 * same DetailRows, which appends rows and indexes them in step, so a customer can be found
 * whichever statement brought it. The structure has to be defined before rows are taken, because
 * the row size used to step through the data comes from it.
 */
#include "panel/CustomerFetch.h"

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "panel/CustomerStatement.h"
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
  // The set both sorts and removes repeats: candidates with C2, C1, C2 give C1, C2, so a customer
  // with several candidate rows is asked for once.
  const int index = candidates.FindIndex(candidate::kCustomer);
  std::set<std::string> numbers;
  for (int row = 0; row < candidates.GetCount(); ++row) numbers.insert(candidates.GetStringAt(index, row));
  return {numbers.begin(), numbers.end()};
}

// The four-iterator std::equal also compares the field counts, so a layout with one field more is
// different. Offsets count too, since Take appends raw row bytes.
bool SameLayout(const movara::RecordLayout& x, const movara::RecordLayout& y) {
  return x.rowSize == y.rowSize &&
         std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(), [](const auto& f, const auto& g) {
           return f.name == g.name && f.type == g.type && f.offset == g.offset && f.size == g.size;
         });
}

// The answers into the details as they arrive, each row indexed. The first
// answer with a structure defines the details; later ones must have the
// same structure.
class DetailRows : public backend::AnswerRows {
 public:
  explicit DetailRows(CustomerDetails& details) : m_details(details) {}

  // Returns the row size on agreement and 0 when the definition cannot be created or differs from
  // the first one.
  int Define(const char* definition) override {
    CMemRecord& rows = m_details.rows;
    if (!rows.IsDefined()) {
      if (!rows.Create(definition, 0)) return 0;
      // Bound once, with the first structure; later answers only add rows to the same index.
      m_details.index.Bind(rows);
      return rows.GetSize();
    }
    CMemRecord part;
    return part.Create(definition, 0) && SameLayout(part.Layout(), rows.Layout()) ? rows.GetSize() : 0;
  }
  bool Take(const char* data, int count) override {
    CMemRecord& rows = m_details.rows;
    const size_t rowSize = static_cast<size_t>(rows.GetSize());
    const int first = rows.GetCount();
    for (int row = 0; row < count; ++row) {
      if (!rows.Append(data + row * rowSize, true)) {
        // Only the rows already appended are indexed. With 10 rows held before and a failure at
        // row 3 of this block, rows 10 to 12 are added.
        m_details.index.Add(first, row);
        return false;
      }
    }
    m_details.index.Add(first, count);
    return true;
  }

 private:
  CustomerDetails& m_details;
};

}  // namespace

bool FetchCustomerDetails(CTesselDialog& owner, const backend::HostLink& host, const CMemRecord& candidates,
                          const char* columns, const std::string& branchList, const std::string& riskList,
                          CustomerDetails& details, const std::function<void()>& onFailure) {
  // A branch list makes the candidates' numbers unnecessary, so they are not gathered. With
  // neither branches nor candidates there are no statements, and the fetch succeeds with the
  // details still undefined.
  const std::vector<std::string> statements = BuildCustomerStatements(
      columns, branchList, riskList, branchList.empty() ? CandidateCustomers(candidates) : std::vector<std::string>{});
  DetailRows rows(details);
  for (const std::string& statement : statements) {
    if (!FetchSqlRows(host, &owner, "CUSTOMER", statement.c_str(), rows, kStructureFailure, kDataFailure, onFailure))
      return false;
  }
  return true;
}

}  // namespace panel
