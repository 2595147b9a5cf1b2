#pragma once
// PostgreSQL statements behind the seam's Query (a prepared statement of
// the server's own) and BoundedQuery (a statement streamed row by row from
// a read-only transaction). A streamed statement is first declared as a
// cursor, which PostgreSQL takes for one query only and checks as it would
// run it (writes, locks, the role's privileges), and which tells the
// answer's columns; the cursor is closed unread and the statement runs as
// a plain query, which PostgreSQL may give parallel workers (a cursor's
// plan never has them), in libpq's single-row mode: PostgreSQL produces
// rows while the server turns the earlier ones into packages, and stops
// when the socket is full until they are read. No statement_timeout (it
// would count the time the client takes): each wait for a row has the
// deadline of the time left, and a cancel request at that deadline; a
// statement whose server died is ended by PostgreSQL, which looks at the
// connection every second while it runs.

#include "server/postgres/Columns.h"
#include "server/postgres/PgLink.h"
#include "server/store/Bounds.h"
#include "server/store/Store.h"

#include <functional>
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
  PgQuery(std::shared_ptr<PgLink> session, std::shared_ptr<const Prepared> prepared, bool kept);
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

  // Sends the statement (bound) ahead of the next one run on its session
  // (PgLink::SendQueryAhead); `verdict` is called with this query, its
  // rows readable, as soon as they are in, and its false bars the session.
  bool SendAhead(std::function<bool(PgQuery&)> verdict, std::string& error);
  // Sends a change without result rows (bound) ahead of the next statement
  // (PgLink::Send); false with the first failure of what was sent so far.
  bool SendAhead(std::string& error);

 private:
  void Bind(int index, std::optional<std::string> value);
  // Takes the result of a run (null when the connection failed); the
  // step its first row gives.
  store::Step Take(Result result, const std::string& failure);
  // Runs the statement (see PgLink::Execute); its rows, if any, follow.
  store::Step Start(const char* then, Outcome* thenOutcome);
  // Sends it ahead without waiting (PgLink::Send).
  store::Step Send();

  std::shared_ptr<PgLink> session_;
  std::shared_ptr<const Prepared> prepared_;
  bool kept_;
  std::vector<std::optional<std::string>> values_;
  Result result_;
  int row_ = -1;  // -1: not run since the last reset
  std::optional<store::Step> first_;  // what Next() gives first for a result sent ahead
  std::string error_;
  store::Fault fault_ = store::Fault::None;
};

// Parallel workers PostgreSQL may give a streamed statement besides its
// own process. Each of them has a sort's or hash's memory and its own
// temporary files, so those bounds are the statement's divided by
// kStatementProcesses.
inline constexpr int kParallelWorkers = 2;
inline constexpr int kStatementProcesses = 1 + kParallelWorkers;

// What a streamed statement's transaction is set up with.
struct StreamSetup {
  std::string role;  // SET LOCAL ROLE, empty for none
  store::StatementBounds bounds;
  bool mergeJoins = false;  // the server's own statements: see TransactionSetup
};

// The parameters of a streamed statement: their types and their values in
// text form.
struct Parameters {
  std::vector<Oid> types;
  std::vector<std::string> values;
};

class PgStreamedQuery final : public store::BoundedQuery {
 public:
  // Opens a read-only transaction on `session` (ending another answer's
  // read), checks `sql` by declaring it as a cursor and starts it. Null
  // with the failure in `outcome` (or, with a null result there, the
  // connection's) when the statement does not compile or start.
  static std::unique_ptr<PgStreamedQuery> Start(std::shared_ptr<PgLink> session, std::string_view sql,
                                                const StreamSetup& setup, Outcome& outcome);
  // The same with `parameters`; with `prepared`, a statement prepared on
  // the session: the first time (an empty name) it is checked as above
  // and prepared under a name of its own, which `prepared` then keeps with
  // the columns, and later it runs at once.
  static std::unique_ptr<PgStreamedQuery> Start(std::shared_ptr<PgLink> session, std::string_view sql,
                                                const Parameters& parameters, Prepared* prepared,
                                                const StreamSetup& setup, Outcome& outcome);
  // An answer left unread: its statement is cancelled (PgLink::EndRead).
  ~PgStreamedQuery() override;

  void BindText(int, std::string_view) override {}
  void BindInteger(int, int64_t) override {}
  void BindReal(int, double) override {}
  void BindNull(int) override {}

  store::Step Next() override;
  void Reset() override {}  // a streamed statement reads once
  std::string Error() const override { return error_; }
  store::Fault Why() const override { return fault_; }

  int ColumnCount() const override { return columns_.Count(); }
  std::string ColumnName(int column) const override { return columns_.Name(column); }
  bool DeclaredType(int column, ColumnType& type) const override { return columns_.DeclaredType(column, type); }

  std::string_view Text(int column) const override { return columns_.Text(row_.get(), 0, column); }
  int64_t Integer(int column) const override { return IntegerAt(row_.get(), 0, column); }
  double Real(int column) const override { return RealAt(row_.get(), 0, column); }
  bool IsNull(int column) const override;

  void BeginStretch() override;
  void EndStretch() override;

 private:
  PgStreamedQuery(std::shared_ptr<PgLink> session, uint64_t transaction, Columns columns, Clock::duration runTime);
  // Waits for the next result within the time left; false, failed, when
  // the time ran out or the stop came first.
  bool AwaitNext();
  store::Step Fail(store::Fault fault, std::string error);
  void Finish();

  std::shared_ptr<PgLink> session_;
  uint64_t transaction_;
  Columns columns_;
  Clock::duration runTime_;  // left to the statement, as of the last stretch's end
  Clock::time_point stretchStart_;
  bool inStretch_ = false;
  Result row_;  // the current row (a result of one row), or null
  bool finished_ = false;
  store::Step end_ = store::Step::Done;
  std::string error_;
  store::Fault fault_ = store::Fault::None;
};

}  // namespace movara::server::postgres
