#pragma once
// The statements of request 400001 kept by one query connection, by area
// and text, so that a shape is compiled and checked once per connection.
// A kept statement serves one answer at a time; one still streaming is not
// handed out again, and one the cache lets go (it keeps the last uses) is
// finalized when its answer ends.

#include "server/sqlite/Database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace movara::server::sqlite {

class StatementCache {
 public:
  // Who holds a kept statement while its answer streams.
  class Lease;

  explicit StatementCache(size_t capacity) : capacity_(capacity) {}

  // The kept statement of `key` when it is free: `statement` gets it (reset
  // and its parameters cleared when it goes) and `lease` holds it. False
  // when there is none or it is in use.
  bool Take(const void* area, const std::string& text, Statement& statement, std::shared_ptr<Lease>& lease);
  // Keeps `stmt` (compiled for keeping) under `key`, taken at once as by Take.
  void Keep(const void* area, const std::string& text, sqlite3_stmt* stmt, Statement& statement,
            std::shared_ptr<Lease>& lease);

 private:
  struct Entry;
  using Key = std::pair<const void*, std::string>;

  void MakeRoom();

  size_t capacity_;
  uint64_t uses_ = 0;
  std::map<Key, std::shared_ptr<Entry>> entries_;
};

}  // namespace movara::server::sqlite
