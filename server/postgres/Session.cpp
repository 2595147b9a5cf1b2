#include "server/postgres/Session.h"

namespace movara::server::postgres {

namespace {

// Writes sent ahead before their results are read.
constexpr int kUnreadWrites = 1000;

}  // namespace

bool Session::Send(const std::string& statement, const std::vector<const char*>& values, std::string& error) {
  PGconn* conn = conn_.get();
  if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF && !PQenterPipelineMode(conn)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0)) {
    error = ErrorText(conn, nullptr);
    return false;
  }
  if (++unread_ >= kUnreadWrites) return Settle(error);
  if (!failed_.empty()) error = failed_;
  return failed_.empty();
}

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
    // Each write's result and the null after it, then the sync's result.
    while (true) {
      PGresult* result = PQgetResult(conn);
      if (result == nullptr) {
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
    unread_ = 0;
  }
  if (!failed_.empty()) error = failed_;
  return failed_.empty();
}

}  // namespace movara::server::postgres
