#pragma once
// The query connections of one server on PostgreSQL, a bounded pool of
// them: a statement of request 400001 borrows one for as long as its
// answer lives, so that however many sessions there are, no more than the
// pool's statements run in the database at once (each with its share of
// memory and temporary files there). A statement that finds every
// connection busy waits for one within its time. A session's next
// statement, while its answer before still lives, runs on the same
// connection, which ends that answer (PgQueryConnection).

#include "server/postgres/PgQueryConnection.h"
#include "server/store/Bounds.h"
#include "server/store/Store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace movara::server::postgres {

class PgQueryPool : public std::enable_shared_from_this<PgQueryPool> {
 public:
  PgQueryPool(Target target, QueryRoles roles, std::shared_ptr<BranchBook> book)
      : target_(std::move(target)), roles_(std::move(roles)), book_(std::move(book)) {}

  void Resize(int connections);

  // A connection lent until this goes.
  class Lease {
   public:
    Lease(std::shared_ptr<PgQueryPool> pool, std::unique_ptr<PgQueryConnection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    ~Lease() { pool_->Return(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgQueryConnection& connection() const { return *connection_; }

   private:
    std::shared_ptr<PgQueryPool> pool_;
    std::unique_ptr<PgQueryConnection> connection_;
  };

  // Null with the refusal when no connection frees before `deadline`, the
  // cancel flag is set, or none can be opened.
  std::shared_ptr<Lease> Borrow(Clock::time_point deadline, const std::atomic<bool>* cancel, Refusal& refusal);
  // The first time, opens a connection (and closes it: the pool opens its
  // own as statements need them), so that one that cannot be opened (a
  // wrong password, say) shows at once; false with the reason.
  bool CheckOnce(std::string& error);
  // A session's view of the pool (Store::OpenQueries).
  std::unique_ptr<store::QueryConnection> ForSession();

 private:
  void Return(std::unique_ptr<PgQueryConnection> connection);

  const Target target_;
  const QueryRoles roles_;
  const std::shared_ptr<BranchBook> book_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgQueryConnection>> idle_;
  int size_ = store::ServerBounds{}.queryConnections;
  int open_ = 0;  // lent and idle
  bool checked_ = false;
};

}  // namespace movara::server::postgres
