#pragma once
// One write transaction over a connection (Connection::BeginWrite), rolled
// back on destruction unless committed.

#include "server/store/Lookup.h"
#include "server/store/Store.h"

#include <string>

namespace movara::server::store {

class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& db) : db_(db) {}
  ~WriteTransaction() { Rollback(); }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool Begin(std::string& error) { return open_ = db_.BeginWrite(error); }
  bool Commit(std::string& error) {
    if (!db_.Commit(error)) return false;
    open_ = false;
    return true;
  }
  // Runs the change `change` with `values` and commits (Connection::
  // CommitAfter).
  bool CommitAfter(Query& change, std::initializer_list<Value> values, std::string& error) {
    change.Reset();
    BindAll(change, values);
    if (!db_.CommitAfter(change, error)) return false;
    open_ = false;
    return true;
  }
  // Ends an open transaction now, so that it may begin anew.
  void Rollback() {
    if (open_) db_.Rollback();
    open_ = false;
  }

 private:
  Connection& db_;
  bool open_ = false;
};

}  // namespace movara::server::store
