/*
 * Queues commands in libpq's pipeline and matches each result to its command purely by order.
 * Sends raise `unread_`; a later Settle or Execute sends one sync, then reads that many results
 * before anything else, so the count must agree with what was really sent. A streamed read and a
 * pipeline can't share the connection, so most entry points end the open read first. The first
 * failure stays in `failed_` and a taker's refusal in `barred_`, and both surface at the next
 * settling call.
 */
#include "server/postgres/PgLink.h"

namespace movara::server::postgres {

namespace {

// Writes sent ahead before their results are read.
constexpr int kUnreadWrites = 1000;

}  // namespace

bool PgLink::EnterPipeline(std::string& error) {
  PGconn* conn = conn_.get();
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF || PQenterPipelineMode(conn)) return true;
  error = ErrorText(conn, nullptr);
  return false;
}

bool PgLink::NotBarred(std::string& error) const {
  if (barred_.empty()) return true;
  error = barred_;
  return false;
}

bool PgLink::Send(const std::string& statement, const std::vector<const char*>& values, std::string& error) {
  PGconn* conn = conn_.get();
  if (!NotBarred(error) || !EnterPipeline(error)) return false;
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  // The 1000th unread write pays for a round trip: Settle reads all 1000 results and leaves
  // pipeline mode, and the next Send enters it again. This bounds how many results can pile up
  // unread.
  if (++unread_ >= kUnreadWrites) return Settle(error);
  if (!failed_.empty()) error = failed_;
  return failed_.empty();
}

bool PgLink::SendBeforeNext(const char* sql, std::string& error) {
  PGconn* conn = conn_.get();
  EndRead();
  if (!NotBarred(error) || !EnterPipeline(error)) return false;
  if (!PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  ++unread_;
  return true;
}

bool PgLink::SendQueryAhead(const std::string& statement, const std::vector<const char*>& values, Taker take,
                             std::string& error) {
  PGconn* conn = conn_.get();
  EndRead();
  // One taker at a time: an earlier one has its verdict first.
  if (takerAt_ >= 0 && !Settle(error)) return false;
  if (!NotBarred(error) || !EnterPipeline(error)) return false;
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  // The position is the count before this send. After a BEGIN sent ahead, `unread_` is 1, so the
  // taker gets position 1 and `unread_` becomes 2; ReadSentAhead then hands it the second result.
  takerAt_ = unread_++;
  taker_ = std::move(take);
  return true;
}

void PgLink::EndRead() {
  if (holder_ == 0) return;
  PGconn* conn = conn_.get();
  Abandon(conn);
  // An idle connection has no transaction to roll back, and a broken one can't run the command.
  if (PQtransactionStatus(conn) != PQTRANS_IDLE && PQstatus(conn) != CONNECTION_BAD) Run(conn, "ROLLBACK");
  holder_ = 0;
}

bool PgLink::Settle(std::string& error) {
  PGconn* conn = conn_.get();
  EndRead();
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) {
    if (!PQpipelineSync(conn) && failed_.empty()) failed_ = ErrorText(conn, nullptr);
    ReadUntilSync();
  }
  // NothingFailed may clear `failed_` as it reports it, while `barred_` stays until Unbar, so a
  // barred connection keeps failing here even with no failure left to tell.
  return NothingFailed(error) && NotBarred(error);
}

Outcome PgLink::Execute(const std::string& statement, const std::vector<const char*>& values, std::string& failure,
                         const char* then, Outcome* thenOutcome) {
  PGconn* conn = conn_.get();
  EndRead();
  // What a taker has yet to judge must not be committed before it has.
  if (then != nullptr && takerAt_ >= 0 && !Settle(failure)) return {};
  if (!NotBarred(failure)) return {};
  if (then != nullptr && !EnterPipeline(failure)) return {};
  const bool pipelined = PQpipelineStatus(conn) != PQ_PIPELINE_OFF;
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    return {};
  }
  if (!pipelined) return Await(conn, Waiting());
  // Both commands go before the same sync: if the statement fails, the server skips what follows
  // up to that sync, so a COMMIT here can't commit a half-done transaction.
  const bool thenSent = then != nullptr && PQsendQueryParams(conn, then, 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (!PQpipelineSync(conn)) {
    if (failed_.empty()) failed_ = ErrorText(conn, nullptr);
    ReadUntilSync();
    NothingFailed(failure);
    return {};
  }
  // Each command sent ahead has its results and a null, and so has this
  // statement; then comes the sync's result.
  ReadSentAhead();
  Outcome outcome = Await(conn, Waiting());
  if (thenSent) *thenOutcome = Await(conn, Waiting());
  ReadUntilSync();
  // The statement's own error is not put in `failed_`; it goes back in `outcome`, which keeps it
  // apart from a failure sent ahead.
  if (!NothingFailed(failure) || !NotBarred(failure)) return {};
  return outcome;
}

void PgLink::ReadSentAhead() {
  PGconn* conn = conn_.get();
  for (int command = 0; command < unread_; ++command) {
    Outcome earlier = Await(conn, Waiting());
    if (command == takerAt_) {
      std::string reason;
      if (!taker_(std::move(earlier.result), reason)) {
        // An empty `barred_` means not barred, so a taker that gives no reason still needs a text
        // here.
        barred_ = reason.empty() ? "a check sent ahead did not pass" : reason;
        if (failed_.empty()) failed_ = barred_;
      }
      continue;
    }
    // Once one command fails, those after it in the pipeline come back as aborted; keeping only
    // the first error preserves the cause.
    if (!Succeeded(earlier.result.get()) && failed_.empty()) failed_ = ErrorText(conn, earlier.result.get());
  }
  // Execute reads these results and then calls ReadUntilSync, which comes here again; the zero
  // count keeps that second pass from consuming results that belong to the sync.
  unread_ = 0;
  takerAt_ = -1;
  taker_ = nullptr;
}

void PgLink::ReadUntilSync() {
  PGconn* conn = conn_.get();
  ReadSentAhead();
  // What else was sent (a statement whose sync could not be sent): each
  // command's results and the null after it, then the sync's result.
  while (true) {
    PGresult* result = PQgetResult(conn);
    if (result == nullptr) {
      // In a pipeline a null only separates one command's results from the next, so reading goes
      // on; on a dead connection the sync's result would never come.
      if (PQstatus(conn) != CONNECTION_BAD) continue;
      if (failed_.empty()) failed_ = ErrorText(conn, nullptr);
      break;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_SYNC && failed_.empty()) {
      failed_ = ErrorText(conn, result);
    }
    PQclear(result);
    if (status == PGRES_PIPELINE_SYNC) break;
  }
  PQexitPipelineMode(conn);
}

bool PgLink::NothingFailed(std::string& error) {
  if (failed_.empty()) return true;
  error = failed_;
  // In a bulk load the failure stays, so every later settling, a COMMIT's included, fails too and
  // a partial load isn't committed.
  if (!sendAhead_) failed_.clear();
  return false;
}

}  // namespace movara::server::postgres
