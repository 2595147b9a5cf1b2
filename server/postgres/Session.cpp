/*
 * Runs statements on one connection, either one at a time or sent ahead through libpq's pipeline,
 * where results are read later. Send and SendBeforeNext only queue and count in unread_; Settle
 * and Execute add a sync, read everything up to it and leave the pipeline. The first failure met
 * on the way is kept in failed_, so a queued statement's error surfaces in a later call. An open
 * read, marked by a nonzero holder_, is ended before Settle, Execute or SendBeforeNext uses the
 * connection.
 */
#include "server/postgres/Session.h"

namespace movara::server::postgres {

namespace {

// Writes sent ahead before their results are read.
constexpr int kUnreadWrites = 1000;

}  // namespace

bool Session::EnterPipeline(std::string& error) {
  PGconn* conn = conn_.get();
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF || PQenterPipelineMode(conn)) return true;
  error = ErrorText(conn, nullptr);
  return false;
}

// True means queued, not executed: an error of the statement itself shows only once results are
// read.
bool Session::Send(const std::string& statement, const std::vector<const char*>& values, std::string& error) {
  PGconn* conn = conn_.get();
  if (!EnterPipeline(error)) return false;
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  // The 1000th unread command forces a sync, which bounds the results waiting to be read;
  // ReadUntilSync then sets unread_ back to 0.
  if (++unread_ >= kUnreadWrites) return Settle(error);
  if (!failed_.empty()) error = failed_;
  return failed_.empty();
}

bool Session::SendBeforeNext(const char* sql, std::string& error) {
  PGconn* conn = conn_.get();
  EndRead();
  if (!EnterPipeline(error)) return false;
  if (!PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  ++unread_;
  return true;
}

// A dead connection or an idle one gets no ROLLBACK, but the holder is cleared either way.
void Session::EndRead() {
  if (holder_ == 0) return;
  PGconn* conn = conn_.get();
  Abandon(conn);
  if (PQtransactionStatus(conn) != PQTRANS_IDLE && PQstatus(conn) != CONNECTION_BAD) Run(conn, "ROLLBACK");
  holder_ = 0;
}

bool Session::Settle(std::string& error) {
  PGconn* conn = conn_.get();
  EndRead();
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) {
    if (!PQpipelineSync(conn) && failed_.empty()) failed_ = ErrorText(conn, nullptr);
    ReadUntilSync();
  }
  return NothingFailed(error);
}

Outcome Session::Execute(const std::string& statement, const std::vector<const char*>& values, std::string& failure,
                         const char* then, Outcome* thenOutcome) {
  PGconn* conn = conn_.get();
  EndRead();
  if (then != nullptr && !EnterPipeline(failure)) return {};
  const bool pipelined = PQpipelineStatus(conn) != PQ_PIPELINE_OFF;
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    return {};
  }
  if (!pipelined) return Await(conn, Waiting());
  // When `then` could not be queued, no results of it will come, so *thenOutcome stays as the
  // caller set it.
  const bool thenSent = then != nullptr && PQsendQueryParams(conn, then, 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (!PQpipelineSync(conn)) {
    if (failed_.empty()) failed_ = ErrorText(conn, nullptr);
    ReadUntilSync();
    NothingFailed(failure);
    return {};
  }
  // Each command sent ahead has its results and a null, and so has this
  // statement; then comes the sync's result.
  for (; unread_ > 0; --unread_) {
    const Outcome earlier = Await(conn, Waiting());
    // After an error the server skips the rest of the pipeline up to the sync, so only the first
    // failure names the cause.
    if (!Succeeded(earlier.result.get()) && failed_.empty()) failed_ = ErrorText(conn, earlier.result.get());
  }
  Outcome outcome = Await(conn, Waiting());
  if (thenSent) *thenOutcome = Await(conn, Waiting());
  ReadUntilSync();
  NothingFailed(failure);
  return outcome;
}

void Session::ReadUntilSync() {
  PGconn* conn = conn_.get();
  // Each command's results and the null after it, then the sync's result.
  while (true) {
    PGresult* result = PQgetResult(conn);
    if (result == nullptr) {
      // A null only separates commands here; it ends the loop just when the connection is lost and
      // no sync result can come.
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
  // libpq leaves pipeline mode only once all results are consumed, hence after the loop.
  PQexitPipelineMode(conn);
  unread_ = 0;
}

bool Session::NothingFailed(std::string& error) {
  if (failed_.empty()) return true;
  error = failed_;
  // When sending ahead, the failure stays and every later check reports it again; otherwise it is
  // reported once and forgotten.
  if (!sendAhead_) failed_.clear();
  return false;
}

}  // namespace movara::server::postgres
