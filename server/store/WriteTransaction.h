#pragma once
// One write transaction over a connection (Connection::BeginWrite), rolled
// back on destruction unless committed.

#include "server/store/Lookup.h"
#include "server/store/Store.h"

#include <span>
#include <string>
#include <vector>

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
    return CommitAfter({{change, values}}, error);
  }
  // Runs each change with its values, in order, and commits.
  struct Change {
    Query& query;
    std::initializer_list<Value> values;
  };
  bool CommitAfter(std::initializer_list<Change> changes, std::string& error) { return CommitAfter(changes, {}, error); }
  // The same, with the changes of `bound` (bound already, run as they
  // stand) before them, so that the last change's Why() is still that of
  // the last of `changes`.
  bool CommitAfter(std::initializer_list<Change> changes, std::span<Query* const> bound, std::string& error) {
    std::vector<Query*> queries(bound.begin(), bound.end());
    for (const Change& change : changes) {
      change.query.Reset();
      BindAll(change.query, change.values);
      queries.push_back(&change.query);
    }
    if (!db_.CommitAfter(queries, error)) return false;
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
