#include "server/sqlite/StatementLimits.h"

#include "server/sqlite/SqlFunctions.h"

namespace movara::server::sqlite {

bool ApplyStatementLimits(sqlite3* db, std::string& error) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA temp_store=MEMORY;", nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
  }
  if (!RegisterBoundedFunctions(db)) {
    error = std::string("cannot register the bounded SQL functions: ") + sqlite3_errmsg(db);
    return false;
  }
  return true;
}

}  // namespace movara::server::sqlite
