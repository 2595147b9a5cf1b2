/*
 * Reads the branch codes, former-bank codes and customer count that the benchmarks need, and
 * builds the candidate statement from them. Single-column queries go through EachRow, which opens
 * the store, a reader and a query afresh on each call, so no connection is kept between calls.
 * Code lists travel as one comma-joined string.
 */
#include "BenchData.h"

#include "panel/CandidateStatement.h"
#include "server/Operators.h"
#include "server/store/Factory.h"

namespace {

namespace store = movara::server::store;

// Runs `sql` on a reader of `database`, giving each row's first column to
// `row`; false when it cannot run.
template <class Row>
bool EachRow(const std::string& database, const std::string& sql, Row&& row) {
  std::string error;
  std::shared_ptr<store::Store> found = store::OpenStore(database, error);
  std::unique_ptr<store::Connection> db = found ? found->OpenReader(error) : nullptr;
  // Each step runs only when the one before gave an object, so a failure at any of them ends here
  // as a null query. The error text stays local and is dropped.
  std::unique_ptr<store::Query> query = db ? db->Prepare(sql, error) : nullptr;
  if (!query) return false;
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) row(query->Text(0));
  // Rows seen before a failing step have already reached the callback, so false can follow partial
  // results.
  return step == store::Step::Done;
}

}  // namespace

std::string AllBranches(const std::string& database) {
  std::string branches, error;
  movara::server::AllBranchCodes(database, branches, error);
  return branches;
}

std::string BranchesOrAll(const std::string& database, const std::string& chosen) {
  return chosen.empty() ? AllBranches(database) : chosen;
}

std::string OldBankCodes(const std::string& database) {
  std::string codes;
  EachRow(database,
          "SELECT DISTINCT RTRIM(YHDM) FROM tYZZZCS WHERE RTRIM(YHDM) IN (SELECT JGDM FROM tWBJGDM) ORDER BY 1",
          [&](std::string_view code) {
            // The comma goes in front of the second and later codes: rows A and B give "A,B", no
            // rows an empty string.
            if (!codes.empty()) codes += ',';
            codes += code;
          });
  return codes;
}

std::string CandidateStatementFor(const std::string& database, int mode, const std::string& branches) {
  return BuildCandidateStatement(mode, branches, OldBankCodes(database), "RMB");
}

long CustomersOf(const std::string& database, const std::string& branches) {
  long count = -1;
  const bool ok = EachRow(database, "SELECT count(*) FROM tKHXX WHERE YYB IN (" + SqlCodeList(branches) + ")",
                          [&](std::string_view text) { count = std::stol(std::string(text)); });
  return ok ? count : -1;
}
