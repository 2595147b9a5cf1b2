#pragma once
// PostgreSQL statements behind the seam's Query (a prepared statement of
// the server's own) and BoundedQuery (a cursor in a read-only transaction,
// read in chunks, each FETCH under the time left to the statement).

#include "server/postgres/Columns.h"
#include "server/postgres/Session.h"
#include "server/store/Bounds.h"
#include "server/store/Store.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movara::server::postgres {

// A statement prepared on a session: its name there, its parameters and
// its result columns.
struct Prepared {
  std::string name;
  int parameters = 0;
  Columns columns;
};

class PgQuery final : public store::Query {
 public:
  // `kept`: the connection keeps the statement for later uses; otherwise
  // it is deallocated when this goes.
  PgQuery(std::shared_ptr<Session> session, std::shared_ptr<const Prepared> prepared, bool kept);
  ~PgQuery() override;

  void BindText(int index, std::string_view text) override;
  void BindInteger(int index, int64_t value) override;
  void BindReal(int index, double value) override;
  void BindNull(int index) override;

  store::Step Next() override;
  void Reset() override;
  std::string Error() const override { return error_; }
  store::Fault Why() const override { return fault_; }

  int ColumnCount() const override { return prepared_->columns.Count(); }
  std::string ColumnName(int column) const override { return prepared_->columns.Name(column); }
  bool DeclaredType(int column, ColumnType& type) const override { return prepared_->columns.DeclaredType(column, type); }

  std::string_view Text(int column) const override { return prepared_->columns.Text(result_.get(), row_, column); }
  int64_t Integer(int column) const override { return IntegerAt(result_.get(), row_, column); }
  double Real(int column) const override { return RealAt(result_.get(), row_, column); }
  bool IsNull(int column) const override;

  // Runs the statement (a change, bound) and COMMIT after it in one round
  // trip; false with the reason, the transaction still open when the
  // change failed (Why() says why).
  bool RunThenCommit(std::string& error);

 private:
  void Bind(int index, std::optional<std::string> value);
  // Runs the statement (see Session::Execute); its rows, if any, follow.
  store::Step Start(const char* then, Outcome* thenOutcome);

  std::shared_ptr<Session> session_;
  std::shared_ptr<const Prepared> prepared_;
  bool kept_;
  std::vector<std::optional<std::string>> values_;
  Result result_;
  int row_ = -1;  // -1: not run since the last reset
  std::string error_;
  store::Fault fault_ = store::Fault::None;
};

// What a cursor's transaction is set up with before it is declared.
struct CursorSetup {
  std::string role;  // SET LOCAL ROLE, empty for none
  store::StatementBounds bounds;
};

class PgCursor final : public store::BoundedQuery {
 public:
  // Opens a read-only transaction on `session` (ending another cursor's)
  // and declares the cursor for `sql` in it. Null with the failure in
  // `outcome` (or, with a null result there, the connection's) when the
  // statement does not compile or start.
  static std::unique_ptr<PgCursor> Declare(std::shared_ptr<Session> session, std::string_view sql,
                                           const CursorSetup& setup, Outcome& outcome);
  ~PgCursor() override;

  void BindText(int, std::string_view) override {}
  void BindInteger(int, int64_t) override {}
  void BindReal(int, double) override {}
  void BindNull(int) override {}

  store::Step Next() override;
  void Reset() override {}  // a cursor reads once
  std::string Error() const override { return error_; }
  store::Fault Why() const override { return fault_; }

  int ColumnCount() const override { return columns_.Count(); }
  std::string ColumnName(int column) const override { return columns_.Name(column); }
  bool DeclaredType(int column, ColumnType& type) const override { return columns_.DeclaredType(column, type); }

  std::string_view Text(int column) const override { return columns_.Text(chunk_.get(), row_, column); }
  int64_t Integer(int column) const override { return IntegerAt(chunk_.get(), row_, column); }
  double Real(int column) const override { return RealAt(chunk_.get(), row_, column); }
  bool IsNull(int column) const override;

  void BeginStretch() override;
  void EndStretch() override;

 private:
  PgCursor(std::shared_ptr<Session> session, uint64_t transaction, std::string name, Columns columns,
           const store::StatementBounds& bounds);
  bool Fetch();
  store::Step Fail(store::Fault fault, std::string error);
  void Finish();

  std::shared_ptr<Session> session_;
  uint64_t transaction_;
  std::string name_;
  Columns columns_;
  Clock::duration runTime_;  // left to the statement
  Clock::time_point stretchStart_;
  bool inStretch_ = false;
  int chunkRows_;
  Result chunk_;
  int row_ = -1;
  bool finished_ = false;
  store::Step end_ = store::Step::Done;
  std::string error_;
  store::Fault fault_ = store::Fault::None;
};

}  // namespace movara::server::postgres
