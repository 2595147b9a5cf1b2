/*
 * Lends a bounded number of database connections, opening them on demand. Borrow takes an idle one
 * or opens another, the Lease gives it back through Return when destroyed, and Return wakes one
 * waiter. mutex_ guards the shared state but is released while a connection opens.
 */
#include "server/ReaderPool.h"

namespace movara::server {

ReaderPool::Lease::~Lease() {
  // A moved-from lease keeps pool_ but has a null connection_, so the connection is returned once
  // only.
  if (pool_ != nullptr && connection_ != nullptr) pool_->Return(std::move(connection_));
}

ReaderPool::Lease ReaderPool::Borrow(store::Store& store, const std::atomic<bool>* stopping, std::string& error) {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return stopped_ || !idle_.empty() || open_ < size_; });
  if (stopped_) {
    error = "the server is stopping";
    return {};
  }
  // One the database ended while idle is replaced.
  while (!idle_.empty() && idle_.back()->Lost()) {
    idle_.pop_back();
    --open_;
  }
  if (!idle_.empty()) {
    std::unique_ptr<store::Connection> connection = std::move(idle_.back());
    idle_.pop_back();
    return {this, std::move(connection)};
  }
  // Counted before unlocking: with size_ 2 and one lent, a second borrower takes the last place
  // and a third waits.
  ++open_;
  lock.unlock();
  std::unique_ptr<store::Connection> connection = store.OpenReader(error);
  if (!connection) {
    lock.lock();
    --open_;
    returned_.notify_one();
    return {};
  }
  connection->StopWaitingWhen(stopping);
  return {this, std::move(connection)};
}

void ReaderPool::Return(std::unique_ptr<store::Connection> connection) {
  std::lock_guard lock(mutex_);
  if (connection->Lost()) {
    --open_;  // a new one is opened when needed
  } else {
    idle_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

void ReaderPool::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  returned_.notify_all();
}

}  // namespace movara::server
