#pragma once
// A few read-only connections shared by the requests that come before a
// session has connections of its own: a login's look-ups and a resumed
// token's check. So no peer makes the server open a database connection
// (a backend on PostgreSQL) before its login has succeeded.

#include "server/store/Store.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace movara::server {

class ReaderPool {
 public:
  explicit ReaderPool(size_t size) : size_(size) {}

  // A connection lent until this goes.
  class Lease {
   public:
    Lease() = default;
    Lease(ReaderPool* pool, std::unique_ptr<store::Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    explicit operator bool() const { return connection_ != nullptr; }
    store::Connection& operator*() const { return *connection_; }

   private:
    ReaderPool* pool_ = nullptr;
    std::unique_ptr<store::Connection> connection_;
  };

  // Waits while every connection is lent; an empty lease with the reason
  // when none can be opened or the pool has stopped. A connection opened
  // here stops waiting for locks once `stopping` reads true.
  Lease Borrow(store::Store& store, const std::atomic<bool>* stopping, std::string& error);
  // Ends every wait for a connection.
  void Stop();

 private:
  void Return(std::unique_ptr<store::Connection> connection);

  const size_t size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<store::Connection>> idle_;
  size_t open_ = 0;  // lent and idle
  bool stopped_ = false;
};

}  // namespace movara::server
