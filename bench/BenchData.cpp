#include "BenchData.h"

#include "panel/CandidateStatement.h"
#include "server/Operators.h"
#include "server/store/Factory.h"

std::string AllBranches(const std::string& database) {
  std::string branches, error;
  movara::server::AllBranchCodes(database, branches, error);
  return branches;
}

std::string OldBankCodes(const std::string& database) {
  namespace store = movara::server::store;
  std::string codes, error;
  std::shared_ptr<store::Store> found = store::OpenStore(database, error);
  std::unique_ptr<store::Connection> db = found ? found->OpenReader(error) : nullptr;
  std::unique_ptr<store::Query> query =
      db ? db->Prepare("SELECT DISTINCT RTRIM(YHDM) FROM tYZZZCS WHERE RTRIM(YHDM) IN (SELECT JGDM FROM tWBJGDM) "
                       "ORDER BY 1",
                       error)
         : nullptr;
  while (query && query->Next() == store::Step::Row) {
    if (!codes.empty()) codes += ',';
    codes += query->Text(0);
  }
  return codes;
}

std::string CandidateStatementFor(const std::string& database, int mode) {
  return BuildCandidateStatement(mode, AllBranches(database), OldBankCodes(database), "RMB");
}
