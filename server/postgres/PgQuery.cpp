#include "server/postgres/PgQuery.h"

#include "server/postgres/Faults.h"

#include <algorithm>
#include <cstdio>

namespace movara::server::postgres {

namespace {

// A cursor fetches about this many bytes at a time, in 64 to 8192 rows.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr int kFirstChunkRows = 256;
constexpr int kMinChunkRows = 64;
constexpr int kMaxChunkRows = 8192;
// The server's own statement_timeout ends a FETCH first; the client's
// cancel is the fallback.
constexpr std::chrono::milliseconds kCancelGrace{200};
constexpr size_t kMinWorkMemKiB = 64;

std::string RealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

long long Milliseconds(Clock::duration duration) {
  return std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

// The settings of a cursor's transaction. Memory: a sort or hash node may
// hold a quarter of the statement's bound before it spills to temporary
// files (which the connection bounds, PgQueryConnection.cpp), with no
// parallel workers, each of which would take as much again. No JIT
// compilation: it spends the statement's time before the first row. The
// plan is made for the whole answer, as for a plain query, since the
// answer is always read to its end (a cursor's plan is otherwise made for
// its first tenth).
std::string TransactionSetup(PGconn* conn, const CursorSetup& setup) {
  const size_t workMemKiB = std::max(kMinWorkMemKiB, (setup.bounds.memoryBytes >> 10) / 4);
  std::string sql = "BEGIN READ ONLY;";
  if (!setup.role.empty()) sql += "SET LOCAL ROLE " + QuotedName(conn, setup.role) + ";";
  sql += "SET LOCAL statement_timeout = " + std::to_string(Milliseconds(setup.bounds.runTime)) + ";";
  sql += "SET LOCAL work_mem = '" + std::to_string(workMemKiB) + "kB';";
  sql += "SET LOCAL hash_mem_multiplier = 1; SET LOCAL max_parallel_workers_per_gather = 0; SET LOCAL jit = off;";
  sql += "SET LOCAL cursor_tuple_fraction = 1;";
  return sql;
}

}  // namespace

PgQuery::PgQuery(std::shared_ptr<Session> session, std::shared_ptr<const Prepared> prepared, bool kept)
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
  if (row_ < 0) return Start(nullptr, nullptr);
  ++row_;
  return result_ && row_ < PQntuples(result_.get()) ? store::Step::Row : store::Step::Done;
}

store::Step PgQuery::Start(const char* then, Outcome* thenOutcome) {
  std::vector<const char*> values;
  for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
  row_ = 0;
  result_.reset();
  if (then == nullptr && session_->SendsAhead() && prepared_->columns.Count() == 0) {
    fault_ = session_->Send(prepared_->name, values, error_) ? store::Fault::None : store::Fault::Other;
    return fault_ == store::Fault::None ? store::Step::Done : store::Step::Failed;
  }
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
  fault_ = store::Fault::None;
  error_.clear();
  result_ = std::move(outcome.result);
  return PQntuples(result_.get()) > 0 ? store::Step::Row : store::Step::Done;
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
}

bool PgQuery::IsNull(int column) const {
  return !result_ || row_ >= PQntuples(result_.get()) || PQgetisnull(result_.get(), row_, column);
}

std::unique_ptr<PgCursor> PgCursor::Declare(std::shared_ptr<Session> session, std::string_view sql,
                                            const CursorSetup& setup, Outcome& outcome) {
  PGconn* conn = session->get();
  if (PQtransactionStatus(conn) != PQTRANS_IDLE) Run(conn, "ROLLBACK");
  const uint64_t transaction = session->TakeTransaction();
  const auto fail = [&](Outcome failed) {
    outcome = std::move(failed);
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) Run(conn, "ROLLBACK");
    session->Release(transaction);
    return nullptr;
  };
  Outcome begun = Run(conn, TransactionSetup(conn, setup), session->Waiting());
  if (!Succeeded(begun.result.get())) return fail(std::move(begun));
  const std::string name = session->NewName("movara_cursor_");
  const std::string declare = "DECLARE " + name + " NO SCROLL CURSOR FOR " + std::string(sql);
  Outcome declared = RunWith(conn, declare, {}, session->Waiting(Clock::now() + setup.bounds.runTime + kCancelGrace));
  if (!Succeeded(declared.result.get())) return fail(std::move(declared));
  Outcome described;
  if (PQsendDescribePortal(conn, name.c_str())) described = Await(conn, session->Waiting());
  if (!Succeeded(described.result.get())) return fail(std::move(described));
  Columns columns(described.result.get(), sql);
  return std::unique_ptr<PgCursor>(
      new PgCursor(std::move(session), transaction, name, std::move(columns), setup.bounds));
}

PgCursor::PgCursor(std::shared_ptr<Session> session, uint64_t transaction, std::string name, Columns columns,
                   const store::StatementBounds& bounds)
    : session_(std::move(session)),
      transaction_(transaction),
      name_(std::move(name)),
      columns_(std::move(columns)),
      runTime_(bounds.runTime),
      chunkRows_(kFirstChunkRows) {}

PgCursor::~PgCursor() { Finish(); }

void PgCursor::BeginStretch() {
  stretchStart_ = Clock::now();
  inStretch_ = true;
}

void PgCursor::EndStretch() {
  if (inStretch_) runTime_ -= Clock::now() - stretchStart_;
  inStretch_ = false;
}

store::Step PgCursor::Next() {
  if (chunk_ && row_ + 1 < PQntuples(chunk_.get())) {
    ++row_;
    return store::Step::Row;
  }
  if (finished_) return end_;
  if (!session_->Holds(transaction_)) {
    return Fail(store::Fault::Other, "the answer was left unread and its connection has run another statement since");
  }
  if (!Fetch()) return end_;
  if (PQntuples(chunk_.get()) == 0) {
    Finish();
    end_ = store::Step::Done;
    return end_;
  }
  row_ = 0;
  return store::Step::Row;
}

bool PgCursor::Fetch() {
  const Clock::time_point now = Clock::now();
  const Clock::duration left = runTime_ - (inStretch_ ? now - stretchStart_ : Clock::duration{});
  if (left <= Clock::duration{}) {
    Fail(store::Fault::Time, FaultText(store::Fault::Time, {}));
    return false;
  }
  chunk_.reset();
  PGconn* conn = session_->get();
  const std::string sql = "SET LOCAL statement_timeout = " + std::to_string(Milliseconds(left)) +
                          "; FETCH FORWARD " + std::to_string(chunkRows_) + " FROM " + name_;
  Outcome fetched = Run(conn, sql, session_->Waiting(now + left + kCancelGrace));
  if (!Succeeded(fetched.result.get()) || PQresultStatus(fetched.result.get()) != PGRES_TUPLES_OK) {
    const store::Fault fault = fetched.result ? FaultOf(fetched) : store::Fault::Other;
    Fail(fault == store::Fault::None ? store::Fault::Other : fault, ErrorText(conn, fetched.result.get()));
    return false;
  }
  chunk_ = std::move(fetched.result);
  const int rows = PQntuples(chunk_.get());
  if (rows > 0) {
    size_t rowBytes = 1;
    for (int column = 0; column < PQnfields(chunk_.get()); ++column) {
      rowBytes += static_cast<size_t>(PQgetlength(chunk_.get(), 0, column)) + 1;
    }
    chunkRows_ = static_cast<int>(std::clamp<size_t>(kChunkBytes / rowBytes, kMinChunkRows, kMaxChunkRows));
  }
  return true;
}

store::Step PgCursor::Fail(store::Fault fault, std::string error) {
  fault_ = fault;
  error_ = std::move(error);
  end_ = store::Step::Failed;
  Finish();
  return end_;
}

void PgCursor::Finish() {
  if (!finished_ && session_->Holds(transaction_)) {
    if (PQtransactionStatus(session_->get()) != PQTRANS_IDLE) Run(session_->get(), "ROLLBACK");
    session_->Release(transaction_);
  }
  finished_ = true;
  chunk_.reset();
  row_ = -1;
}

bool PgCursor::IsNull(int column) const {
  return !chunk_ || row_ < 0 || row_ >= PQntuples(chunk_.get()) || PQgetisnull(chunk_.get(), row_, column);
}

}  // namespace movara::server::postgres
