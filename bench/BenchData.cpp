#include "BenchData.h"

#include "panel/CandidateStatement.h"
#include "server/Operators.h"

#include <sqlite3.h>

std::string AllBranches(const std::string& database) {
  std::string branches, error;
  movara::server::AllBranchCodes(database, branches, error);
  return branches;
}

std::string OldBankCodes(const std::string& database) {
  std::string codes;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db,
                         "SELECT DISTINCT RTRIM(YHDM) FROM tYZZZCS WHERE RTRIM(YHDM) IN (SELECT JGDM FROM tWBJGDM) "
                         "ORDER BY 1",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!codes.empty()) codes += ',';
      codes += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return codes;
}

std::string CandidateStatementFor(const std::string& database, int mode) {
  return BuildCandidateStatement(mode, AllBranches(database), OldBankCodes(database), "RMB");
}
