/*
 * Opens connections to a database file, and creates or removes such a file. Each open call makes a
 * connection of its own, and writers also share a queue found by the path. Creation loads the rows
 * into a bare schema before it builds the rest, and a failed load takes its files with it.
 */
#include "server/sqlite/SqliteStore.h"

#include "server/sqlite/BranchFilter.h"
#include "server/sqlite/Database.h"
#include "server/sqlite/SchemaSql.h"
#include "server/sqlite/SqliteConnection.h"
#include "server/sqlite/StatementBudget.h"
#include "server/sqlite/WriterQueue.h"
#include "server/store/Bounds.h"
#include "server/store/Schema.h"

#include <filesystem>
#include <system_error>

namespace movara::server::sqlite {

namespace {

class SqliteStore final : public store::Store {
 public:
  explicit SqliteStore(std::string path) : path_(std::move(path)) {}

  std::string Location() const override { return path_; }

  std::unique_ptr<store::Connection> OpenReader(std::string& error) override {
    return Open(Database::Access::ReadOnly, error);
  }

  std::unique_ptr<store::Connection> OpenWriter(std::string& error) override {
    return Open(Database::Access::ReadWrite, error);
  }

  std::unique_ptr<store::QueryConnection> OpenQueries(std::string& error) override {
    std::unique_ptr<BranchFilter> filter = BranchFilter::Open(path_, error);
    if (!filter) return nullptr;
    return std::make_unique<SqliteQueries>(std::move(filter));
  }

  // The heap is the process's: every connection's, whatever its store.
  void Bound(const store::ServerBounds& bounds) override {
    // Both limits are held against one running total: an allocation made under a statement's
    // budget is refused past statementsBytes, any other past heapBytes.
    LimitSqliteHeap(bounds.heapBytes, bounds.statementsBytes);
    Database::SetCacheBytes(bounds.cacheBytes);
  }

 private:
  std::unique_ptr<store::Connection> Open(Database::Access access, std::string& error) {
    std::shared_ptr<Database> db = Database::Open(path_, access, error);
    if (!db) return nullptr;
    // Writers take turns, readers never wait (WAL).
    return std::make_unique<SqliteConnection>(
        std::move(db), access == Database::Access::ReadWrite ? WriterQueue::Of(path_) : nullptr);
  }

  const std::string path_;
};

// The filler runs inside the transaction opened here, and SQLite does not nest BEGIN, so it must
// not begin one itself. The negative cache_size is in KiB: 262144 KiB make 256 MiB.
bool Fill(const std::shared_ptr<Database>& db, const store::Filler& fill, std::string& error) {
  store::SchemaScript schema;
  if (!store::ComposeSchema(kSqliteSchemaSql, schema, error)) return false;
  // What the schema defers is made once the rows are in, which is faster
  // than keeping the indexes up to date and running the triggers row by
  // row. The file is new and removed on failure, so the bulk load needs no
  // journal.
  if (!db->Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;", error)) return false;
  if (!db->Exec(schema.beforeLoad.c_str(), error) || !db->Exec("BEGIN;", error)) return false;
  SqliteConnection connection(db);
  if (!fill(connection, error)) return false;
  // The order matters: ANALYZE comes after the deferred indexes so that its statistics cover them,
  // and the switch to WAL, which SQLite refuses inside a transaction, comes after COMMIT. WAL mode
  // is stored in the file, so later connections find it set.
  return db->Exec("COMMIT;", error) && db->Exec(schema.afterLoad.c_str(), error) &&
         db->Exec("ANALYZE; PRAGMA journal_mode=WAL;", error);
}

}  // namespace

std::shared_ptr<store::Store> OpenSqliteStore(const std::string& path) { return std::make_shared<SqliteStore>(path); }

bool CreateSqliteStore(const std::string& path, const store::Filler& fill, std::string& error) {
  bool filled = false;
  {
    // The block drops this handle before the files are removed, since some platforms refuse to
    // delete an open file.
    std::shared_ptr<Database> db = Database::Open(path, Database::Access::Create, error);
    if (!db) return false;
    filled = Fill(db, fill, error);
  }
  if (!filled) {
    // A failed removal is not reported, so that error keeps the reason the load failed.
    std::string ignored;
    RemoveSqliteStore(path, ignored);
  }
  return filled;
}

// A file that does not exist is no error. After a failure the remaining files are still tried, and
// error names the last one that could not be removed.
bool RemoveSqliteStore(const std::string& path, std::string& error) {
  bool removed = true;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(path + suffix, ec);
    if (ec) {
      error = "cannot remove " + path + suffix + ": " + ec.message();
      removed = false;
    }
  }
  return removed;
}

}  // namespace movara::server::sqlite
