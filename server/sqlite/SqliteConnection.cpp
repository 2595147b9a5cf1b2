/*
 * Compiles SQL text into statements that callers step through, and runs write transactions over
 * one shared database handle. Ordinary statements go straight to the database; those of the query
 * side pass the guard under a budget for the compilation, and only the shaped ones are looked up
 * in a cache first. A write transaction runs from BeginWrite to Commit or Rollback, and the turn
 * among the writers is held until SQLite reports no transaction open.
 */
#include "server/sqlite/SqliteConnection.h"

#include "server/Codes.h"
#include "server/sqlite/SqlGuard.h"
#include "server/sqlite/SqliteQuery.h"
#include "server/sqlite/StatementBudget.h"

#include <charconv>

namespace movara::server::sqlite {

namespace {

// The shape's text with SQLite's parameters, one for each literal;
// `bound` gets the literal of each parameter in order.
std::string SqliteText(const shapes::Shape& shape, std::vector<const shapes::Literal*>& bound) {
  const std::vector<shapes::Literal>& literals = shape.Literals();
  return shape.Render([&](std::string& text, const shapes::Slot& slot) {
    if (slot.kind == shapes::Slot::Kind::List) text += slot.negated ? "NOT IN (" : "IN (";
    for (size_t i = 0; i < slot.count; ++i) {
      // The literal is added before its number is written, so numbering starts at 1 and runs on
      // across slots: with two literals already bound, a negated list of three gives NOT IN
      // (?3,?4,?5).
      bound.push_back(&literals[slot.first + i]);
      if (i > 0) text += ',';
      text += '?' + std::to_string(bound.size());
    }
    if (slot.kind == shapes::Slot::Kind::List) text += ')';
  });
}

void Bind(store::Query& query, int index, const shapes::Literal& literal) {
  const std::string& value = literal.value;
  switch (literal.kind) {
    case shapes::Literal::Kind::Text: query.BindText(index, value); return;
    case shapes::Literal::Kind::Integer: {
      int64_t number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      query.BindInteger(index, number);
      return;
    }
    case shapes::Literal::Kind::Real: {
      // As SQLite reads a number too large for an integer: a real.
      double number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      query.BindReal(index, number);
      return;
    }
  }
}

}  // namespace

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

// No budget scope is opened here for the compilation; the bounds apply once the query is stepped.
// The query shares db_, so it may outlive this connection object.
std::unique_ptr<store::BoundedQuery> SqliteConnection::PrepareBounded(std::string_view sql,
                                                                      const store::StatementBounds& bounds,
                                                                      std::string& error) {
  Statement stmt = db_->Prepare(sql, error);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteBoundedQuery>(db_, std::move(stmt), bounds);
}

bool SqliteConnection::Exec(std::string_view sql, std::string& error) { return db_->Exec(std::string(sql).c_str(), error); }

// An object destroyed in mid-transaction still hands back its turn, or the other writers would
// wait for it until they time out.
SqliteConnection::~SqliteConnection() {
  if (turn_) writers_->Leave();
}

bool SqliteConnection::BeginWrite(std::string& error) {
  // A turn still held, as after a COMMIT that left its transaction open, is not entered a second
  // time.
  if (writers_ && !turn_) {
    if (!writers_->Enter(stop_, std::chrono::milliseconds(kBusyTimeoutMs))) {
      error = stop_ != nullptr && stop_->load() ? "the server is stopping"
                                                : "database is locked (other writers held it past the busy time-out)";
      return false;
    }
    turn_ = true;
  }
  const bool begun = db_->Exec("BEGIN IMMEDIATE;", error);
  // If BEGIN failed and no transaction is open, the turn goes back at once; after a BEGIN that
  // worked, autocommit is off and the turn stays.
  LeaveWhenDone();
  return begun;
}

bool SqliteConnection::Commit(std::string& error) {
  const bool committed = db_->Exec("COMMIT;", error);
  LeaveWhenDone();  // a COMMIT that failed may leave the transaction open
  return committed;
}

// SQLite rolls back by itself on some errors, and ROLLBACK then fails for want of a transaction.
// The turn is given up all the same, since autocommit is on again.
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

// Views do not count, and NOCASE folds ASCII letters only. A lookup that fails to compile or step
// reads as a missing table.
bool SqliteConnection::HasTable(std::string_view table) {
  std::string ignored;
  Statement stmt = db_->Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", ignored);
  if (!stmt) return false;
  stmt.BindText(1, table);
  return stmt.Step() == SQLITE_ROW;
}

Statement SqliteQueries::Compile(std::string_view sql, const ColumnCatalog& area, Compiled compiled,
                                 const store::StatementBounds& bounds, Refusal& refusal) {
  StatementBudget budget(bounds.memoryBytes, bounds.cancel);
  budget.SetDeadline(StatementBudget::Clock::now() + bounds.runTime);
  Statement stmt;
  {
    BudgetScope scope(budget);
    stmt = sqlite::PrepareGuarded(*filter_, sql, area, compiled, refusal);
  }
  if (stmt) return stmt;
  // A compilation cut short by its budget reaches the guard as some other error, so the budget's
  // reason replaces the guard's; with None the guard's own refusal stands.
  switch (budget.Why()) {
    case StatementBudget::Stop::Time: refusal = {kCodeStatementTimeout, "SQL语句的编译时间超过限制,已被中止"}; break;
    case StatementBudget::Stop::Memory: refusal = {kCodeStatementMemory, "SQL语句编译时使用的内存超过上限,已被中止"}; break;
    case StatementBudget::Stop::Cancelled: refusal = {kCodeShuttingDown, "后台正在停止,SQL语句已被中止"}; break;
    case StatementBudget::Stop::None: break;
  }
  return Statement();
}

std::unique_ptr<store::BoundedQuery> SqliteQueries::PrepareShaped(const shapes::Shape& shape, const ColumnCatalog& area,
                                                                  const store::StatementBounds& bounds,
                                                                  Refusal& refusal) {
  std::vector<const shapes::Literal*> bound;
  const std::string text = SqliteText(shape, bound);
  Statement stmt;
  std::shared_ptr<StatementCache::Lease> lease;
  // The key is the catalog's address and the text, where literals appear only as numbers: the same
  // shape with other values finds its statement again, while a catalog at another address does
  // not.
  if (!cache_.Take(&area, text, stmt, lease)) {
    stmt = Compile(text, area, Compiled::Kept, bounds, refusal);
    if (!stmt) return nullptr;
    cache_.Keep(&area, text, stmt.Release(), stmt, lease);
  }
  auto query = std::make_unique<SqliteBoundedQuery>(filter_->Connection(), std::move(stmt), bounds, std::move(lease));
  for (size_t i = 0; i < bound.size(); ++i) Bind(*query, static_cast<int>(i + 1), *bound[i]);
  return query;
}

std::unique_ptr<store::BoundedQuery> SqliteQueries::PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                                   const store::StatementBounds& bounds,
                                                                   Refusal& refusal) {
  Statement stmt = Compile(sql, area, Compiled::AsSent, bounds, refusal);
  if (!stmt) return nullptr;
  return std::make_unique<SqliteBoundedQuery>(filter_->Connection(), std::move(stmt), bounds);
}

}  // namespace movara::server::sqlite
