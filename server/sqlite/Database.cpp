/*
 * Wraps an SQLite connection and its prepared statements so that their handles are released with
 * their owners. Opening checks the file against the requested access, configures the connection
 * and reads the schema once before handing it out; a failure on the way closes the handle again. A
 * statement is either compiled afresh and finalized by its owner, or lent from a map in the
 * connection, and the kept flag it carries decides which ending it gets.
 */
#include "server/sqlite/Database.h"

#include "server/sqlite/StatementLimits.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace movara::server::sqlite {

namespace {

std::atomic<size_t> g_cacheBytes{0};  // 0: SQLite's own

}  // namespace

Statement::~Statement() { Finish(); }

// The source is left null and not kept, so its own Finish finalizes a null handle, which SQLite
// ignores.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), kept_(std::exchange(other.kept_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Finish();
    stmt_ = std::exchange(other.stmt_, nullptr);
    kept_ = std::exchange(other.kept_, false);
  }
  return *this;
}

sqlite3_stmt* Statement::Release() {
  kept_ = false;
  return std::exchange(stmt_, nullptr);
}

void Statement::Finish() {
  if (!kept_) {
    sqlite3_finalize(stmt_);
  } else if (stmt_ != nullptr) {
    // The reset ends the run and with it any read lock the run holds. It leaves parameters bound,
    // so they are cleared separately, or one use's values would reach the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

void Statement::BindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindInteger(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::BindReal(int index, double value) { sqlite3_bind_double(stmt_, index, value); }

void Statement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

int Statement::Step() { return sqlite3_step(stmt_); }

void Statement::Reset() { sqlite3_reset(stmt_); }

void Database::SetCacheBytes(size_t bytes) { g_cacheBytes = bytes; }

std::unique_ptr<Database> Database::Open(const std::string& path, Access access, std::string& error) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (access == Access::Create && exists) {
    error = "database file " + path + " already exists; remove it first or choose another path";
    return nullptr;
  }
  if (access != Access::Create && !exists) {
    error = "database file " + path + " does not exist (create it with: movara-server init)";
    return nullptr;
  }
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (access) {
    case Access::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Access::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Access::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is looked at: a failed open usually still yields a handle, which must be
  // closed. raw is null when SQLite had no memory for one.
  std::unique_ptr<Database> db(new Database(raw));
  if (rc != SQLITE_OK) {
    error = "cannot open database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  std::string pragmas;
  switch (access) {
    case Access::ReadOnly:
      pragmas = "PRAGMA query_only=1;";
      break;
    case Access::ReadWrite:
      pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
      break;
    case Access::Create:
      pragmas = "PRAGMA synchronous=FULL;";
      break;
  }
  std::string why;
  if (access == Access::ReadOnly && !ApplyStatementLimits(raw, why)) {
    error = "cannot set up database " + path + ": " + why;
    return nullptr;
  }
  const size_t cacheBytes = g_cacheBytes;
  const std::string cache =
      access != Access::Create && cacheBytes > 0 ? "PRAGMA cache_size=-" + std::to_string(cacheBytes >> 10) + ";" : "";
  if (!db->Exec((pragmas + cache).c_str(), why)) {
    error = "cannot set up database " + path + ": " + why;
    return nullptr;
  }
  // A read-only connection must see the schema now, so that a file that is
  // not a database is reported here rather than at the first request.
  if (!db->Exec("SELECT count(*) FROM sqlite_schema;", why)) {
    error = "cannot read database " + path + ": " + why;
    return nullptr;
  }
  return db;
}

Database::~Database() {
  // Kept statements go first; sqlite3_close_v2 puts off the real close until statements still open
  // elsewhere are finalized.
  for (const auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void Database::StopWaitingWhen(const std::atomic<bool>* flag) {
  stopWaiting_ = flag;
  // Replaces the handler set by sqlite3_busy_timeout, as a connection has just one. The flag must
  // be non-null and outlive the connection's use, since Busy reads it through the stored pointer.
  sqlite3_busy_handler(db_, &Database::Busy, this);
}

int Database::Busy(void* self, int attempts) {
  // Short sleeps at first, 20 ms later on, up to the busy time-out.
  const auto* db = static_cast<const Database*>(self);
  if (db->stopWaiting_->load()) return 0;
  const int sleepMs = attempts < 10 ? 1 + attempts : 20;
  // The sleeps already made, summed from the attempt number without a clock: attempt 3 follows
  // 1+2+3 = 6 ms, attempt 12 follows 55+40 = 95 ms. At attempt 1508 the sum is 30015, past the
  // limit, and returning 0 ends the wait with SQLITE_BUSY.
  const int waitedMs = attempts < 10 ? attempts * (attempts + 1) / 2 : 55 + (attempts - 10) * 20;
  if (waitedMs >= kBusyTimeoutMs) return 0;
  sqlite3_sleep(sleepMs);
  return 1;
}

bool Database::Exec(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

Statement Database::Prepare(std::string_view sql, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no closing NUL. Blank text compiles to a null handle with
  // SQLITE_OK: the Statement is empty and error stays untouched.
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return Statement();
  }
  return Statement(stmt);
}

Statement Database::Reuse(std::string_view sql, std::string& error) {
  auto found = kept_.find(std::string(sql));
  if (found == kept_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      // A text that fails to compile is not stored, so the next call with it compiles again.
      error = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      return Statement();
    }
    found = kept_.emplace(std::string(sql), stmt).first;
  }
  return Statement(found->second, Statement::Kept{});
}

std::string Database::LastError() const { return sqlite3_errmsg(db_); }

}  // namespace movara::server::sqlite
