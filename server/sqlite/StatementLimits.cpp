#include "server/sqlite/StatementLimits.h"

#include "server/sqlite/SqlFunctions.h"

namespace movara::server::sqlite {

bool ApplyStatementLimits(sqlite3* db, std::string& error) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // What compiling a statement may build, far below SQLite's defaults and
  // above what the module's statements need (the gate's lexer bounds the
  // rest: shapes/Lexer.h).
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, kMaxExpressionDepth);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, kMaxCompoundSelects);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, kMaxFunctionArguments);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kMaxColumns);
  // A name in double quotes is a name, never a text (as in PostgreSQL, and
  // as the gate's lexer reads it).
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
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
