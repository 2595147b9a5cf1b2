#pragma once
// SQLite connections behind the seam: an ordinary one, and the filtered
// one of request 400001 (the branch filter and the statement guard).

#include "server/sqlite/BranchFilter.h"
#include "server/sqlite/Database.h"
#include "server/sqlite/SqlGuard.h"
#include "server/sqlite/StatementCache.h"
#include "server/sqlite/WriterQueue.h"
#include "server/store/Store.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server::sqlite {

class SqliteConnection final : public store::Connection {
 public:
  // `writers`: the queue the write transactions of this connection take
  // their turn in; null for none.
  explicit SqliteConnection(std::shared_ptr<Database> db, std::shared_ptr<WriterQueue> writers = nullptr)
      : db_(std::move(db)), writers_(std::move(writers)) {}
  ~SqliteConnection() override;

  std::unique_ptr<store::Query> Prepare(std::string_view sql, std::string& error) override;
  std::unique_ptr<store::Query> Reuse(std::string_view sql, std::string& error) override;
  std::unique_ptr<store::BoundedQuery> PrepareBounded(std::string_view sql, const store::StatementBounds& bounds,
                                                      std::string& error) override;
  bool Exec(std::string_view sql, std::string& error) override;

  // BEGIN IMMEDIATE takes the write lock at once, so a concurrent writer
  // waits (its turn in the queue, then busy_timeout) instead of failing
  // halfway through.
  bool BeginWrite(std::string& error) override;
  bool Commit(std::string& error) override;
  void Rollback() override;

  bool HasTable(std::string_view table) override;
  void StopWaitingWhen(const std::atomic<bool>* flag) override {
    stop_ = flag;
    db_->StopWaitingWhen(flag);
  }
  bool Lost() const override { return false; }  // a file does not go away

 private:
  // Gives up the turn once no transaction is open.
  void LeaveWhenDone();

  std::shared_ptr<Database> db_;  // shared with the bounded queries that stream from it
  std::shared_ptr<WriterQueue> writers_;
  bool turn_ = false;  // this connection holds the turn in writers_
  const std::atomic<bool>* stop_ = nullptr;
};

// Shapes run as SQLite's text of the shape with numbered parameters, one
// for each literal: a list of each length has a statement of its own
// (the planner counts a list's items, so a list padded to a common length
// would be planned as a longer one: a scan where an index serves). A
// fetch uses a few lengths (its whole chunks and the last one).
class SqliteQueries final : public store::QueryConnection {
 public:
  explicit SqliteQueries(std::unique_ptr<BranchFilter> filter) : filter_(std::move(filter)) {}

  void SetBranches(const std::vector<std::string>& branches) override { filter_->SetBranches(branches); }
  std::unique_ptr<store::BoundedQuery> PrepareShaped(const shapes::Shape& shape, const ColumnCatalog& area,
                                                     const store::StatementBounds& bounds,
                                                     Refusal& refusal) override;
  std::unique_ptr<store::BoundedQuery> PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                      const store::StatementBounds& bounds,
                                                      Refusal& refusal) override;
  bool Lost() const override { return false; }

 private:
  // Statements kept per connection: the module's shapes with the lengths
  // of list their fetches use, with room to spare; the least used go.
  static constexpr size_t kKeptStatements = 64;

  // The guard's compilation under the statement's bounds (the accounting
  // allocator ends one that would pass the memory bound or the deadline,
  // or that a stop interrupts).
  Statement Compile(std::string_view sql, const ColumnCatalog& area, Compiled compiled,
                    const store::StatementBounds& bounds, Refusal& refusal);

  std::unique_ptr<BranchFilter> filter_;
  StatementCache cache_{kKeptStatements};  // finalized before the filter's connection may close
};

}  // namespace movara::server::sqlite
