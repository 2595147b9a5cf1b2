#pragma once
// SQLite connections and statements, owned by RAII wrappers: the engine's
// own layer under the storage seam (Engine.h). A connection belongs to one
// session (or one command) and is used by one thread at a time.

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace movara::server::sqlite {

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // A statement its connection keeps (Database::Reuse): reset, not
  // finalized, when this goes.
  struct Kept {};
  Statement(sqlite3_stmt* stmt, Kept) : stmt_(stmt), kept_(true) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // The statement handed to the caller, who finalizes it; this is left empty.
  sqlite3_stmt* Release();

  // Parameters count from 1.
  void BindText(int index, std::string_view text);
  void BindInteger(int index, int64_t value);
  void BindReal(int index, double value);
  void BindNull(int index);

  // SQLITE_ROW, SQLITE_DONE or an (extended) error code.
  int Step();
  // Ready to step from the start again; the parameters stay.
  void Reset();

  // Columns count from 0. NULL reads as "" or 0. Inline: the row stream
  // reads every field of every row through them.
  std::string_view Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return {};
    return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  void Finish();

  sqlite3_stmt* stmt_ = nullptr;
  bool kept_ = false;
};

// How long a writer waits for another's write lock, its turn included.
inline constexpr int kBusyTimeoutMs = 30000;

class Database {
 public:
  enum class Access {
    ReadOnly,   // query_only as well, for request 400001 and the dictionary
    ReadWrite,  // an existing file; changes commit with synchronous=FULL
    Create,     // a new file, which must not exist yet
  };

  // Null with the reason in `error` when the file cannot be opened.
  static std::unique_ptr<Database> Open(const std::string& path, Access access, std::string& error);
  // The page cache of each connection opened from now on to an existing
  // file (SQLite's own size until set).
  static void SetCacheBytes(size_t bytes);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // No transaction is open.
  bool InAutocommit() const { return sqlite3_get_autocommit(db_) != 0; }

  // A wait for another connection's lock (up to the busy time-out) ends
  // at once when `flag` reads true.
  void StopWaitingWhen(const std::atomic<bool>* flag);

  // Runs one or more statements without results.
  bool Exec(const char* sql, std::string& error);
  // An empty Statement with the reason in `error` when `sql` does not compile.
  Statement Prepare(std::string_view sql, std::string& error);
  // The same, for the statements every request of a kind runs: compiled
  // once and kept by the connection, reset and its parameters cleared when
  // the returned Statement goes. One use of a statement text at a time.
  Statement Reuse(std::string_view sql, std::string& error);
  std::string LastError() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static int Busy(void* self, int attempts);
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> kept_;
  const std::atomic<bool>* stopWaiting_ = nullptr;
};

}  // namespace movara::server::sqlite
