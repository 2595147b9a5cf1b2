#pragma once
// SQLite statements behind the seam's Query and BoundedQuery.

#include "server/sqlite/Database.h"
#include "server/sqlite/StatementBudget.h"
#include "server/store/Bounds.h"
#include "server/store/Store.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace movara::server::sqlite {

// What failed a step with this result code.
store::Fault FaultOf(int rc);

// The reads, binds and steps of one statement, for either interface.
template <typename Interface>
class StatementQuery : public Interface {
 public:
  explicit StatementQuery(Statement stmt) : stmt_(std::move(stmt)) {}

  void BindText(int index, std::string_view text) override { stmt_.BindText(index, text); }
  void BindInteger(int index, int64_t value) override { stmt_.BindInteger(index, value); }
  void BindReal(int index, double value) override { stmt_.BindReal(index, value); }
  void BindNull(int index) override { stmt_.BindNull(index); }

  store::Step Next() override { return Stepped(stmt_.Step()); }
  void Reset() override { stmt_.Reset(); }
  std::string Error() const override { return error_; }
  store::Fault Why() const override { return fault_; }

  int ColumnCount() const override { return sqlite3_column_count(stmt_.get()); }
  std::string ColumnName(int column) const override;
  bool DeclaredType(int column, ColumnType& type) const override;

  std::string_view Text(int column) const override { return stmt_.Text(column); }
  int64_t Integer(int column) const override { return stmt_.Integer(column); }
  double Real(int column) const override { return stmt_.Real(column); }
  bool IsNull(int column) const override { return stmt_.IsNull(column); }

 protected:
  store::Step Stepped(int rc);

  Statement stmt_;
  std::string error_;
  store::Fault fault_ = store::Fault::None;
};

using SqliteQuery = StatementQuery<store::Query>;

// A statement stepped under a StatementBudget: SQLite's progress handler
// ends it past its deadline or on a cancel, the accounting allocator past
// its memory bound. Keeps its connection open, and `keep` (what holds a
// kept statement for it) for as long as it lives.
class SqliteBoundedQuery final : public StatementQuery<store::BoundedQuery> {
 public:
  SqliteBoundedQuery(std::shared_ptr<Database> db, Statement stmt, const store::StatementBounds& bounds,
                     std::shared_ptr<void> keep = nullptr);
  ~SqliteBoundedQuery() override;

  store::Step Next() override;
  void BeginStretch() override;
  void EndStretch() override;

 private:
  using Clock = std::chrono::steady_clock;
  static int OutOfBudget(void* self);

  std::shared_ptr<Database> db_;  // released after the statement (see the destructor)
  std::shared_ptr<void> keep_;    // released before the connection
  StatementBudget budget_;
  Clock::duration runTime_;  // left to the statement; exact, as a stretch may take far less than a millisecond
  Clock::time_point stretchStart_;
  std::optional<BudgetScope> scope_;
};

extern template class StatementQuery<store::Query>;
extern template class StatementQuery<store::BoundedQuery>;

}  // namespace movara::server::sqlite
