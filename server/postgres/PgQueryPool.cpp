/*
 * Shares a bounded set of PostgreSQL connections among the sessions that run statements. A
 * session's PooledQueries borrows a connection, sets its own branches on it and prepares the
 * statement there. The LeasedQuery it returns holds the lease, whose destructor hands the
 * connection back through Return. mutex_ guards the idle list and the count of open connections,
 * and returned_ wakes borrowers when either may have changed. The pool must be owned by a
 * shared_ptr, since leases and sessions keep it alive through shared_from_this.
 */
#include "server/postgres/PgQueryPool.h"

#include "server/Codes.h"

namespace movara::server::postgres {

namespace {

// How often a wait for a connection looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{50};

// A statement with the lease of its connection, given back when its
// answer goes (after the statement, which ends its read on it).
class LeasedQuery final : public store::BoundedQuery {
 public:
  LeasedQuery(std::shared_ptr<PgQueryPool::Lease> lease, std::unique_ptr<store::BoundedQuery> query)
      : lease_(std::move(lease)), query_(std::move(query)) {}

  void BindText(int index, std::string_view text) override { query_->BindText(index, text); }
  void BindInteger(int index, int64_t value) override { query_->BindInteger(index, value); }
  void BindReal(int index, double value) override { query_->BindReal(index, value); }
  void BindNull(int index) override { query_->BindNull(index); }
  store::Step Next() override { return query_->Next(); }
  void Reset() override { query_->Reset(); }
  std::string Error() const override { return query_->Error(); }
  store::Fault Why() const override { return query_->Why(); }
  int ColumnCount() const override { return query_->ColumnCount(); }
  std::string ColumnName(int column) const override { return query_->ColumnName(column); }
  bool DeclaredType(int column, ColumnType& type) const override { return query_->DeclaredType(column, type); }
  std::string_view Text(int column) const override { return query_->Text(column); }
  int64_t Integer(int column) const override { return query_->Integer(column); }
  double Real(int column) const override { return query_->Real(column); }
  bool IsNull(int column) const override { return query_->IsNull(column); }
  void BeginStretch() override { query_->BeginStretch(); }
  void EndStretch() override { query_->EndStretch(); }

 private:
  std::shared_ptr<PgQueryPool::Lease> lease_;  // declared first: goes after the statement
  std::unique_ptr<store::BoundedQuery> query_;
};

// One session's statements: its branches, and the connection its last
// answer holds while that lives.
class PooledQueries final : public store::QueryConnection {
 public:
  explicit PooledQueries(std::shared_ptr<PgQueryPool> pool) : pool_(std::move(pool)) {}

  // Only remembered here; OnLease hands them to whichever connection runs the next statement.
  void SetBranches(const std::vector<std::string>& branches) override { branches_ = branches; }

  std::unique_ptr<store::BoundedQuery> PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                      const store::StatementBounds& bounds,
                                                      Refusal& refusal) override {
    return OnLease(bounds, refusal, [&](PgQueryConnection& connection) {
      return connection.PrepareGuarded(sql, area, bounds, refusal);
    });
  }

  std::unique_ptr<store::BoundedQuery> PrepareShaped(const shapes::Shape& shape, const ColumnCatalog& area,
                                                     const store::StatementBounds& bounds,
                                                     Refusal& refusal) override {
    return OnLease(bounds, refusal, [&](PgQueryConnection& connection) {
      return connection.PrepareShaped(shape, area, bounds, refusal);
    });
  }

  bool Lost() const override { return false; }  // a lost connection leaves the pool when it is given back

 private:
  // The statement `prepare` makes on a connection of the pool, the
  // session's last one while its answer lives, holding it as long as the
  // statement does.
  template <typename Prepare>
  std::unique_ptr<store::BoundedQuery> OnLease(const store::StatementBounds& bounds, Refusal& refusal,
                                               const Prepare& prepare) {
    // The weak pointer finds the lease only while an earlier answer still holds it. Reusing it
    // keeps one session from taking a second connection, or waiting for one that its own answer
    // occupies.
    std::shared_ptr<PgQueryPool::Lease> lease = last_.lock();
    if (!lease) lease = pool_->Borrow(Clock::now() + bounds.runTime, bounds.cancel, refusal);
    if (!lease) return nullptr;
    PgQueryConnection& connection = lease->connection();
    // A pooled connection may still carry another session's branches, so they are set before every
    // statement. PgQueryConnection skips the write when the sorted list is the one it has already
    // written.
    connection.SetBranches(branches_);
    std::unique_ptr<store::BoundedQuery> query = prepare(connection);
    // A refused statement leaves last_ as it was. The local lease goes here, so a freshly borrowed
    // connection returns to the pool at once.
    if (!query) return nullptr;
    last_ = lease;
    return std::make_unique<LeasedQuery>(std::move(lease), std::move(query));
  }

  std::shared_ptr<PgQueryPool> pool_;
  std::vector<std::string> branches_;
  std::weak_ptr<PgQueryPool::Lease> last_;
};

}  // namespace

// Growing lets waiting borrowers open more, hence notify_all. Shrinking closes nothing here: with
// 8 open and a new size of 4, Return drops the next four connections given back and keeps those
// after them.
void PgQueryPool::Resize(int connections) {
  std::lock_guard lock(mutex_);
  size_ = connections;
  returned_.notify_all();
}

std::shared_ptr<PgQueryPool::Lease> PgQueryPool::Borrow(Clock::time_point deadline, const std::atomic<bool>* cancel,
                                                        Refusal& refusal) {
  std::unique_lock lock(mutex_);
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
  // Passes when a connection is idle or another may be opened. Cancellation is tested before the
  // deadline, so it decides the refusal when both apply.
  while (idle_.empty() && open_ >= size_) {
    if (cancelled()) {
      refusal = {kCodeShuttingDown, "后台正在停止,SQL语句未执行"};
      return nullptr;
    }
    if (Clock::now() >= deadline) {
      refusal = {kCodeStatementTimeout, "执行SQL语句的" + std::to_string(size_) + "个连接都在使用中,请稍后再试"};
      return nullptr;
    }
    // Setting the cancel flag does not notify returned_, so the wait is cut into slices: with 10 s
    // left it looks again after 50 ms, with 20 ms left it ends at the deadline.
    returned_.wait_until(lock, std::min(deadline, Clock::now() + kCancelPoll));
  }
  // One the database ended while idle is replaced.
  while (!idle_.empty() && idle_.back()->Lost()) {
    idle_.pop_back();
    --open_;
  }
  std::unique_ptr<PgQueryConnection> connection;
  if (!idle_.empty()) {
    connection = std::move(idle_.back());
    idle_.pop_back();
  } else {
    // Counted before the lock is released, so that other borrowers see the place as taken while
    // this one connects without holding up the pool. If Open fails, the count is given back and
    // one waiter is woken to try in its turn.
    ++open_;
    lock.unlock();
    connection = std::make_unique<PgQueryConnection>(target_, roles_, book_);
    std::string error;
    if (!connection->Open(error)) {
      lock.lock();
      --open_;
      returned_.notify_one();
      refusal = {kCodeDatabase, "后台数据库访问失败: " + error};
      return nullptr;
    }
  }
  return std::make_shared<Lease>(shared_from_this(), std::move(connection));
}

bool PgQueryPool::CheckOnce(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (checked_) return true;
  }
  // Connects without the mutex, so two first callers may both get here; each then sets the same
  // flag. A failure leaves checked_ false, and the next call tries again.
  PgQueryConnection connection(target_, roles_, book_);
  if (!connection.Open(error)) return false;
  std::lock_guard lock(mutex_);
  checked_ = true;
  return true;
}

std::unique_ptr<store::QueryConnection> PgQueryPool::ForSession() {
  return std::make_unique<PooledQueries>(shared_from_this());
}

void PgQueryPool::Return(std::unique_ptr<PgQueryConnection> connection) {
  std::lock_guard lock(mutex_);
  // A dropped connection is closed when the parameter goes, which is after the lock guard has
  // released the mutex. Both branches make room for one borrower, either an idle connection or a
  // lower count, so one waiter is woken.
  if (connection->Lost() || open_ > size_) {
    --open_;  // a new one is opened when needed
  } else {
    idle_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

}  // namespace movara::server::postgres
