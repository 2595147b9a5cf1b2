#include "server/sqlite/SqliteConnection.h"

#include "server/sqlite/SqlGuard.h"
#include "server/sqlite/SqliteQuery.h"

namespace movara::server::sqlite {

std::unique_ptr<store::Query> SqliteConnection::Prepare(std::string_view sql, std::string& error) {
  Statement stmt = db_->Prepare(sql, error);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteQuery>(std::move(stmt));
}

std::unique_ptr<store::Query> SqliteConnection::Reuse(std::string_view sql, std::string& error) {
  Statement stmt = db_->Reuse(sql, error);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteQuery>(std::move(stmt));
}

std::unique_ptr<store::BoundedQuery> SqliteConnection::PrepareBounded(std::string_view sql,
                                                                      const store::StatementBounds& bounds,
                                                                      std::string& error) {
  Statement stmt = db_->Prepare(sql, error);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteBoundedQuery>(db_, std::move(stmt), bounds);
}

bool SqliteConnection::Exec(std::string_view sql, std::string& error) { return db_->Exec(std::string(sql).c_str(), error); }

SqliteConnection::~SqliteConnection() {
  if (turn_) writers_->Leave();
}

bool SqliteConnection::BeginWrite(std::string& error) {
  if (writers_ && !turn_) {
    if (!writers_->Enter(stop_, std::chrono::milliseconds(kBusyTimeoutMs))) {
      error = stop_ != nullptr && stop_->load() ? "the server is stopping"
                                                : "database is locked (other writers held it past the busy time-out)";
      return false;
    }
    turn_ = true;
  }
  const bool begun = db_->Exec("BEGIN IMMEDIATE;", error);
  LeaveWhenDone();
  return begun;
}

bool SqliteConnection::Commit(std::string& error) {
  const bool committed = db_->Exec("COMMIT;", error);
  LeaveWhenDone();  // a COMMIT that failed may leave the transaction open
  return committed;
}

void SqliteConnection::Rollback() {
  std::string ignored;
  db_->Exec("ROLLBACK;", ignored);
  LeaveWhenDone();
}

void SqliteConnection::LeaveWhenDone() {
  if (!turn_ || !db_->InAutocommit()) return;
  turn_ = false;
  writers_->Leave();
}

bool SqliteConnection::HasTable(std::string_view table) {
  std::string ignored;
  Statement stmt = db_->Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", ignored);
  if (!stmt) return false;
  stmt.BindText(1, table);
  return stmt.Step() == SQLITE_ROW;
}

std::unique_ptr<store::BoundedQuery> SqliteQueries::PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                                   const store::StatementBounds& bounds,
                                                                   Refusal& refusal) {
  Statement stmt = sqlite::PrepareGuarded(*filter_, sql, area, refusal);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteBoundedQuery>(filter_->Connection(), std::move(stmt), bounds);
}

}  // namespace movara::server::sqlite
