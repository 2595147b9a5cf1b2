#pragma once
// SQLite's files with the faults of a FaultInjector: a database file's
// reads, writes, syncs and truncations (Call::DbRead, ...) fail as SQLite
// would see them fail on a failing disk. While the object lives, it is the
// default of the SQLite files opened from then on (those opened before keep
// theirs), passing every call on to the system's own.

namespace movara::test {

class FaultVfs {
 public:
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;
};

}  // namespace movara::test
