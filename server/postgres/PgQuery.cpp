#include "server/postgres/PgQuery.h"

#include "server/postgres/Faults.h"
#include "server/postgres/ValueBound.h"

#include <algorithm>
#include <cstdio>

namespace movara::server::postgres {

namespace {

constexpr size_t kMinWorkMemKiB = 64;

std::string RealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The settings of a streamed statement's transaction. Memory: a sort or
// hash node may hold a quarter of the statement's bound before it spills
// to temporary files (which the connection bounds, PgQueryConnection.cpp),
// in each of the statement's processes. No JIT compilation: it spends the
// statement's time before the first row. No statement_timeout: the waits
// for rows bound the time (PgStreamedQuery::AwaitNext); and should this
// process end without a word (a crash), PostgreSQL, which looks at the
// connection every second while a statement runs, ends the statement.
// Joins are nested loops over the joined table's index, as on SQLite: the
// statements join by key, and a nested loop reads only the rows it joins
// and holds none, however large the tables. A hash or merge join reads the
// joined table whole and holds or sorts a share of it, which on a large
// table spills past the statement's bound (one branch of ten million
// customers: 470 MB of temporary files). The server's own statements may
// merge: they join whole tables in key order (the report), where a merge
// of two indexes holds nothing and reads each once.
std::string TransactionSetup(PGconn* conn, const StreamSetup& setup) {
  const size_t workMemKiB = std::max(kMinWorkMemKiB, (setup.bounds.memoryBytes >> 10) / 4 / kStatementProcesses);
  std::string sql = "BEGIN READ ONLY;";
  if (!setup.role.empty()) sql += "SET LOCAL ROLE " + QuotedName(conn, setup.role) + ";";
  sql += "SET LOCAL statement_timeout = 0; SET LOCAL client_connection_check_interval = 1000;";
  // Texts in quotes read as the gate's lexer reads them: no backslash escapes.
  sql += "SET LOCAL standard_conforming_strings = on;";
  // A shape's prepared statement is planned for its parameters' values
  // until a generic plan proves as good (the connection's own setting
  // suits the server's look-ups by key only).
  sql += "SET LOCAL plan_cache_mode = auto;";
  sql += "SET LOCAL work_mem = '" + std::to_string(workMemKiB) + "kB';";
  sql += "SET LOCAL hash_mem_multiplier = 1; SET LOCAL jit = off;";
  sql += "SET LOCAL enable_hashjoin = off;";
  if (!setup.mergeJoins) sql += "SET LOCAL enable_mergejoin = off;";
  sql += "SET LOCAL max_parallel_workers_per_gather = " + std::to_string(kParallelWorkers) + ";";
  return sql;
}

}  // namespace

PgQuery::PgQuery(std::shared_ptr<PgLink> session, std::shared_ptr<const Prepared> prepared, bool kept)
    : session_(std::move(session)),
      prepared_(std::move(prepared)),
      kept_(kept),
      values_(static_cast<size_t>(prepared_->parameters)) {}

PgQuery::~PgQuery() {
  std::string failure;  // kept by the session for its next settling
  if (!kept_ && session_->Settle(failure) && !session_->Lost()) Run(session_->get(), "DEALLOCATE " + prepared_->name);
}

void PgQuery::Bind(int index, std::optional<std::string> value) {
  if (index >= 1 && index <= static_cast<int>(values_.size())) values_[static_cast<size_t>(index - 1)] = std::move(value);
}

void PgQuery::BindText(int index, std::string_view text) { Bind(index, std::string(text)); }
void PgQuery::BindInteger(int index, int64_t value) { Bind(index, std::to_string(value)); }
void PgQuery::BindReal(int index, double value) { Bind(index, RealText(value)); }
void PgQuery::BindNull(int index) { Bind(index, std::nullopt); }

store::Step PgQuery::Next() {
  if (first_) {
    const store::Step step = *first_;
    first_.reset();
    return step;
  }
  if (row_ < 0) return Start(nullptr, nullptr);
  ++row_;
  return result_ && row_ < PQntuples(result_.get()) ? store::Step::Row : store::Step::Done;
}

bool PgQuery::SendAhead(std::string& error) {
  const store::Step step = Send();
  error = error_;
  return step != store::Step::Failed;
}

store::Step PgQuery::Send() {
  std::vector<const char*> values;
  for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
  row_ = 0;
  result_.reset();
  error_.clear();
  fault_ = session_->Send(prepared_->name, values, error_) ? store::Fault::None : store::Fault::Other;
  return fault_ == store::Fault::None ? store::Step::Done : store::Step::Failed;
}

store::Step PgQuery::Start(const char* then, Outcome* thenOutcome) {
  if (then == nullptr && session_->SendsAhead() && prepared_->columns.Count() == 0) return Send();
  std::vector<const char*> values;
  for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
  row_ = 0;
  result_.reset();
  std::string earlier;  // a failure of what was sent ahead
  Outcome outcome = session_->Execute(prepared_->name, values, earlier, then, thenOutcome);
  if (!earlier.empty()) {
    fault_ = store::Fault::Other;
    error_ = earlier;
    return store::Step::Failed;
  }
  if (!Succeeded(outcome.result.get())) {
    fault_ = FaultOf(outcome);
    error_ = ErrorText(session_->get(), outcome.result.get());
    return store::Step::Failed;
  }
  return Take(std::move(outcome.result), {});
}

store::Step PgQuery::Take(Result result, const std::string& failure) {
  row_ = 0;
  if (!Succeeded(result.get())) {
    fault_ = FaultOf(Outcome{std::move(result)});
    error_ = failure;
    result_.reset();
    return store::Step::Failed;
  }
  fault_ = store::Fault::None;
  error_.clear();
  result_ = std::move(result);
  return PQntuples(result_.get()) > 0 ? store::Step::Row : store::Step::Done;
}

bool PgQuery::SendAhead(std::function<bool(PgQuery&)> verdict, std::string& error) {
  std::vector<const char*> values;
  for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
  Reset();
  return session_->SendQueryAhead(
      prepared_->name, values,
      [this, verdict = std::move(verdict)](Result result, std::string& reason) {
        const std::string failure = ErrorText(session_->get(), result.get());
        first_ = Take(std::move(result), failure);
        if (verdict(*this)) return true;
        reason = "the check this transaction had to pass did not pass";
        return false;
      },
      error);
}

bool PgQuery::RunThenCommit(std::string& error) {
  Reset();
  Outcome committed;
  if (Start("COMMIT", &committed) == store::Step::Failed) {
    error = error_;
    return false;
  }
  return Committed(session_->get(), committed, error);
}

void PgQuery::Reset() {
  result_.reset();
  row_ = -1;
  first_.reset();
}

bool PgQuery::IsNull(int column) const {
  return !result_ || row_ >= PQntuples(result_.get()) || PQgetisnull(result_.get(), row_, column);
}

std::unique_ptr<PgStreamedQuery> PgStreamedQuery::Start(std::shared_ptr<PgLink> session, std::string_view sql,
                                                        const StreamSetup& setup, Outcome& outcome) {
  return Start(std::move(session), sql, {}, nullptr, setup, outcome);
}

std::unique_ptr<PgStreamedQuery> PgStreamedQuery::Start(std::shared_ptr<PgLink> session, std::string_view sql,
                                                        const Parameters& parameters, Prepared* prepared,
                                                        const StreamSetup& setup, Outcome& outcome) {
  const Clock::time_point deadline = Clock::now() + setup.bounds.runTime;
  std::string ignored;  // a failure of writes sent ahead, told to their own caller
  session->Settle(ignored);
  PGconn* conn = session->get();
  if (PQtransactionStatus(conn) != PQTRANS_IDLE) Run(conn, "ROLLBACK");
  const uint64_t transaction = session->TakeTransaction();
  const auto fail = [&](Outcome failed) {
    outcome = std::move(failed);
    session->EndRead();
    return nullptr;
  };
  Outcome begun = Run(conn, TransactionSetup(conn, setup), session->Waiting());
  if (!Succeeded(begun.result.get())) return fail(std::move(begun));
  const std::string text(sql);
  std::vector<const char*> values;
  for (const std::string& value : parameters.values) values.push_back(value.c_str());
  const int count = static_cast<int>(values.size());
  const Oid* types = parameters.types.empty() ? nullptr : parameters.types.data();
  Columns columns;
  // The statement that runs: the client's inside the engine's own, which
  // bounds its values (ValueBound.h).
  std::string bounded;
  if (prepared == nullptr || prepared->name.empty()) {
    // The check, through the extended protocol (one statement only): what
    // a cursor refuses is refused, with the columns of what it takes.
    const std::string name = session->NewName("movara_check_");
    const std::string declare = "DECLARE " + name + " NO SCROLL CURSOR FOR " + text;
    Outcome declared;
    if (PQsendQueryParams(conn, declare.c_str(), count, types, values.data(), nullptr, nullptr, 0)) {
      declared = Await(conn, session->Waiting(deadline));
    }
    if (!Succeeded(declared.result.get())) return fail(std::move(declared));
    Outcome described;
    if (PQsendDescribePortal(conn, name.c_str())) described = Await(conn, session->Waiting(deadline));
    if (!Succeeded(described.result.get())) return fail(std::move(described));
    columns = Columns(described.result.get(), sql);
    bounded = WithValuesBounded(text, described.result.get());
    Outcome closed = Run(conn, "CLOSE " + name, session->Waiting(deadline));
    if (!Succeeded(closed.result.get())) return fail(std::move(closed));
    if (prepared != nullptr) {
      const std::string statement = session->NewName("movara_shape_");
      Outcome made;
      if (PQsendPrepare(conn, statement.c_str(), bounded.c_str(), count, types)) made = Await(conn, session->Waiting(deadline));
      if (!Succeeded(made.result.get())) return fail(std::move(made));
      *prepared = {statement, count, columns};
    }
  } else {
    columns = prepared->columns;
  }
  const bool sent = prepared != nullptr
                        ? PQsendQueryPrepared(conn, prepared->name.c_str(), count, values.data(), nullptr, nullptr, 0)
                        : PQsendQueryParams(conn, bounded.c_str(), count, types, values.data(), nullptr, nullptr, 0);
  if (!sent || !PQsetSingleRowMode(conn)) return fail({});
  return std::unique_ptr<PgStreamedQuery>(
      new PgStreamedQuery(std::move(session), transaction, std::move(columns), deadline - Clock::now()));
}

PgStreamedQuery::PgStreamedQuery(std::shared_ptr<PgLink> session, uint64_t transaction, Columns columns,
                                 Clock::duration runTime)
    : session_(std::move(session)), transaction_(transaction), columns_(std::move(columns)), runTime_(runTime) {}

PgStreamedQuery::~PgStreamedQuery() { Finish(); }

void PgStreamedQuery::BeginStretch() {
  stretchStart_ = Clock::now();
  inStretch_ = true;
}

void PgStreamedQuery::EndStretch() {
  if (inStretch_) runTime_ -= Clock::now() - stretchStart_;
  inStretch_ = false;
}

store::Step PgStreamedQuery::Next() {
  if (finished_) return end_;
  if (!session_->Holds(transaction_)) {
    return Fail(store::Fault::Other, "the answer was left unread and its connection has run another statement since");
  }
  // Rows that have arrived are taken without a wait, so the bounds are
  // looked at here too (the time as of the last stretch: one package
  // more at most).
  if (runTime_ <= Clock::duration{}) return Fail(store::Fault::Time, FaultText(store::Fault::Time, {}));
  if (session_->Stopping()) return Fail(store::Fault::Cancelled, FaultText(store::Fault::Cancelled, {}));
  PGconn* conn = session_->get();
  if (PQisBusy(conn) && !AwaitNext()) return end_;
  row_.reset(PQgetResult(conn));
  const ExecStatusType status = PQresultStatus(row_.get());
  if (status == PGRES_SINGLE_TUPLE) {
    for (int column = 0; column < PQnfields(row_.get()); ++column) {
      if (PastValueBound(PQgetlength(row_.get(), 0, column))) {
        return Fail(store::Fault::ValueTooLong, FaultText(store::Fault::ValueTooLong, {}));
      }
    }
    return store::Step::Row;
  }
  Outcome last{std::move(row_)};
  // The statement's last result; the end of its command follows at once.
  if (last.result) Drain(conn);
  if (status == PGRES_TUPLES_OK) {
    Finish();
    end_ = store::Step::Done;
    return end_;
  }
  const store::Fault fault = FaultOf(last);
  return Fail(fault == store::Fault::None ? store::Fault::Other : fault, ErrorText(conn, last.result.get()));
}

bool PgStreamedQuery::AwaitNext() {
  const Clock::time_point deadline = (inStretch_ ? stretchStart_ : Clock::now()) + runTime_;
  PGconn* conn = session_->get();
  Outcome waited;
  if (!AwaitResult(conn, session_->Waiting(deadline), waited)) {
    Fail(store::Fault::Other, ErrorText(conn, nullptr));
    return false;
  }
  if (!waited.cancelled) return true;
  Drain(conn);
  const store::Fault fault = waited.stopped ? store::Fault::Cancelled : store::Fault::Time;
  Fail(fault, FaultText(fault, {}));
  return false;
}

store::Step PgStreamedQuery::Fail(store::Fault fault, std::string error) {
  fault_ = fault;
  error_ = std::move(error);
  end_ = store::Step::Failed;
  Finish();
  return end_;
}

void PgStreamedQuery::Finish() {
  if (!finished_ && session_->Holds(transaction_)) session_->EndRead();
  finished_ = true;
  row_.reset();
}

bool PgStreamedQuery::IsNull(int column) const { return !row_ || PQgetisnull(row_.get(), 0, column); }

}  // namespace movara::server::postgres
