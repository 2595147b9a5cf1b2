/*
 * Hands out compiled statements by area and text, and evicts the one used longest ago when full.
 * The map and the lease share an Entry, so the sqlite3_stmt is finalized only after both have let
 * go of it. The lease also marks the entry busy, which keeps Take from giving it to a second
 * reader.
 */
#include "server/sqlite/StatementCache.h"

namespace movara::server::sqlite {

struct StatementCache::Entry {
  explicit Entry(sqlite3_stmt* kept) : stmt(kept) {}
  ~Entry() { sqlite3_finalize(stmt); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  sqlite3_stmt* stmt;
  bool inUse = false;
  uint64_t lastUse = 0;
};

class StatementCache::Lease {
 public:
  explicit Lease(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) { entry_->inUse = true; }
  ~Lease() { entry_->inUse = false; }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  std::shared_ptr<Entry> entry_;
};

bool StatementCache::Take(const void* area, const std::string& text, Statement& statement,
                          std::shared_ptr<Lease>& lease) {
  const auto found = entries_.find(Key(area, text));
  if (found == entries_.end() || found->second->inUse) return false;
  // A counter orders the uses instead of a clock, so no two entries tie when the oldest is sought.
  found->second->lastUse = ++uses_;
  lease = std::make_shared<Lease>(found->second);
  statement = Statement(found->second->stmt, Statement::Kept{});
  return true;
}

void StatementCache::Keep(const void* area, const std::string& text, sqlite3_stmt* stmt, Statement& statement,
                          std::shared_ptr<Lease>& lease) {
  MakeRoom();
  auto entry = std::make_shared<Entry>(stmt);
  entry->lastUse = ++uses_;
  // A statement of the same key still in use is let go: its answer ends
  // with it.
  entries_[Key(area, text)] = entry;
  lease = std::make_shared<Lease>(entry);
  statement = Statement(stmt, Statement::Kept{});
}

void StatementCache::MakeRoom() {
  if (entries_.size() < capacity_) return;
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second->lastUse < oldest->second->lastUse) oldest = it;
  }
  // An evicted entry that is still leased loses only its place in the map.
  entries_.erase(oldest);
}

}  // namespace movara::server::sqlite
