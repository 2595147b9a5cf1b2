/*
 * Steps compiled statements, turns SQLite's result codes into the store's steps and faults, and
 * holds bounded statements to a time and memory budget. A caller brackets its calls to Next with
 * BeginStretch and EndStretch; in between, the progress handler and the allocator consult the same
 * budget, which then names the cause of a failed step.
 */
#include "server/sqlite/SqliteQuery.h"

namespace movara::server::sqlite {

namespace {

// Virtual-machine steps between two looks at the clock.
constexpr int kProgressSteps = 4096;

}  // namespace

// Constraint codes are compared whole, so they need extended result codes: 2067 is a unique
// violation, but its primary code 19 alone would give Other.
store::Fault FaultOf(int rc) {
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return store::Fault::Unique;
  if ((rc & 0xFF) == SQLITE_TOOBIG) return store::Fault::ValueTooLong;
  return store::Fault::Other;
}

template <typename Interface>
std::string StatementQuery<Interface>::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_.get(), column);
  return name ? name : "";
}

template <typename Interface>
bool StatementQuery<Interface>::DeclaredType(int column, ColumnType& type) const {
  const char* declared = sqlite3_column_decltype(stmt_.get(), column);
  return declared != nullptr && ColumnTypeFromDeclared(declared, type);
}

template <typename Interface>
store::Step StatementQuery<Interface>::Stepped(int rc) {
  if (rc == SQLITE_ROW) return store::Step::Row;
  if (rc == SQLITE_DONE) return store::Step::Done;
  fault_ = FaultOf(rc);
  // Copied at once, because the next call on the connection may replace SQLite's message.
  error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_.get()));
  return store::Step::Failed;
}

template class StatementQuery<store::Query>;
template class StatementQuery<store::BoundedQuery>;

SqliteBoundedQuery::SqliteBoundedQuery(std::shared_ptr<Database> db, Statement stmt,
                                       const store::StatementBounds& bounds, std::shared_ptr<void> keep)
    : StatementQuery(std::move(stmt)),
      db_(std::move(db)),
      keep_(std::move(keep)),
      budget_(bounds.memoryBytes, bounds.cancel),
      runTime_(bounds.runTime) {}

SqliteBoundedQuery::~SqliteBoundedQuery() {
  if (scope_) EndStretch();
  // Members of the base class are destroyed after those of this class, so without this line db_
  // could be released before the statement.
  stmt_ = Statement();  // finalized while its connection is still open
}

store::Step SqliteBoundedQuery::Next() {
  const store::Step step = Stepped(stmt_.Step());
  if (step != store::Step::Failed) return step;
  // An exhausted budget shows as an interrupt or as SQLite running out of
  // memory: the budget tells which bound it was.
  switch (budget_.Why()) {
    case StatementBudget::Stop::Time: fault_ = store::Fault::Time; break;
    case StatementBudget::Stop::Memory: fault_ = store::Fault::Memory; break;
    case StatementBudget::Stop::Cancelled: fault_ = store::Fault::Cancelled; break;
    case StatementBudget::Stop::None: break;
  }
  return step;
}

// The budget scope is per thread and the progress handler per connection, so a stretch is stepped
// and ended on the thread that began it, with no other stretch open on that connection.
void SqliteBoundedQuery::BeginStretch() {
  stretchStart_ = Clock::now();
  budget_.SetDeadline(stretchStart_ + runTime_);
  sqlite3_progress_handler(db_->handle(), kProgressSteps, &SqliteBoundedQuery::OutOfBudget, this);
  scope_.emplace(budget_);
}

void SqliteBoundedQuery::EndStretch() {
  scope_.reset();
  sqlite3_progress_handler(db_->handle(), 0, nullptr, nullptr);
  // Only time inside stretches counts: with 500 ms left, a stretch of 120 ms leaves 380. An
  // overrun makes the rest negative, so the next deadline has already passed.
  runTime_ -= Clock::now() - stretchStart_;
}

int SqliteBoundedQuery::OutOfBudget(void* self) {
  return static_cast<SqliteBoundedQuery*>(self)->budget_.Exhausted() ? 1 : 0;
}

}  // namespace movara::server::sqlite
