#pragma once
// The rows of tCXYYB (schema.sql): which branches the statements of each
// query connection see. Written as the owner on a connection of its own,
// shared by the query connections of one store; a query connection is
// known by its server process and that process's start, which no
// statement can change.

#include "server/postgres/PgLink.h"
#include "server/postgres/Target.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace movara::server::postgres {

struct QueryBackend {
  int pid = 0;
  std::string started;  // backend_start, as PostgreSQL writes it
};

class BranchBook {
 public:
  explicit BranchBook(Target target) : target_(std::move(target)) {}

  // Looks up the new connection `pid`, gives it no branch, and removes the
  // rows of connections that are gone.
  bool Register(int pid, QueryBackend& backend, std::string& error);
  bool Write(const QueryBackend& backend, const std::vector<std::string>& branches, std::string& error);
  void Forget(const QueryBackend& backend);

 private:
  // The owner's connection, opened anew when lost; with mutex_ held.
  PGconn* Writer(std::string& error);
  bool Run(const std::string& sql, const std::vector<const char*>& values, Result* rows, std::string& error);

  Target target_;
  std::mutex mutex_;
  std::unique_ptr<PgLink> writer_;
};

}  // namespace movara::server::postgres
