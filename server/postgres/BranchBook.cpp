/*
 * Keeps one row of tCXYYB for each registered query connection, keyed by PID and QDSJ, with its
 * branch codes in YYBS. Register fills the QueryBackend that Write and Forget take as the key, so
 * it comes first. Their statements go through Run, which holds mutex_ while Writer supplies the
 * connection and the command runs.
 */
#include "server/postgres/BranchBook.h"

namespace movara::server::postgres {

namespace {

// A text[] literal of branch codes (each quoted, with " and \ escaped).
std::string ArrayLiteral(const std::vector<std::string>& codes) {
  // The codes A1 and B"2 give {"A1","B\"2"}, and no codes give {}. An empty code still writes its
  // two quotes, so a size above 1 shows that an element came before.
  std::string literal = "{";
  for (const std::string& code : codes) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (char c : code) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

}  // namespace

PGconn* BranchBook::Writer(std::string& error) {
  if (!writer_ || writer_->Lost()) {
    Conn conn = target_.Connect(OwnerLogin(), error);
    if (!conn) return nullptr;
    writer_ = std::make_unique<PgLink>(std::move(conn));
  }
  return writer_->get();
}

bool BranchBook::Run(const std::string& sql, const std::vector<const char*>& values, Result* rows, std::string& error) {
  // Callers must not hold mutex_ already: a std::mutex cannot be locked twice by one thread.
  std::lock_guard lock(mutex_);
  PGconn* conn = Writer(error);
  if (conn == nullptr) return false;
  Outcome outcome = RunWith(conn, sql, values);
  if (!Check(conn, outcome, error)) return false;
  if (rows) *rows = std::move(outcome.result);
  return true;
}

bool BranchBook::Register(int pid, QueryBackend& backend, std::string& error) {
  const std::string pidText = std::to_string(pid);
  Result rows;
  if (!Run("SELECT backend_start::text FROM pg_catalog.pg_stat_activity WHERE pid = $1", {pidText.c_str()}, &rows,
           error)) {
    return false;
  }
  if (PQntuples(rows.get()) != 1 || PQgetisnull(rows.get(), 0, 0)) {
    error = "the query connection's server process " + pidText + " cannot be found in pg_stat_activity";
    return false;
  }
  backend = {pid, PQgetvalue(rows.get(), 0, 0)};
  // The system can give a process number out again, so a row stays only if its start matches too.
  return Run("DELETE FROM tCXYYB B WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_stat_activity A"
             " WHERE A.pid = B.PID AND A.backend_start = B.QDSJ)",
             {}, nullptr, error) &&
         Write(backend, {}, error);
}

bool BranchBook::Write(const QueryBackend& backend, const std::vector<std::string>& branches, std::string& error) {
  const std::string pidText = std::to_string(backend.pid);
  const std::string codes = ArrayLiteral(branches);
  return Run("INSERT INTO tCXYYB (PID, QDSJ, YYBS) VALUES ($1, $2, $3)"
             " ON CONFLICT (PID, QDSJ) DO UPDATE SET YYBS = EXCLUDED.YYBS",
             {pidText.c_str(), backend.started.c_str(), codes.c_str()}, nullptr, error);
}

void BranchBook::Forget(const QueryBackend& backend) {
  const std::string pidText = std::to_string(backend.pid);
  // A failed delete is not reported; a later Register removes the row once its process has ended.
  std::string ignored;
  Run("DELETE FROM tCXYYB WHERE PID = $1 AND QDSJ = $2", {pidText.c_str(), backend.started.c_str()}, nullptr, ignored);
}

}  // namespace movara::server::postgres
