#pragma once
// How the server's memory is shared out: the password checks that may run
// at once, the buffers of the connections it serves (a request frame and
// answer packages each), the caches and prepared statements of their
// database connections, and what is left, for the statements that run.
// The parts before the statements' are what the server may need at worst;
// the statements share the rest, together, whatever each may take alone.

#include "server/store/Bounds.h"

#include <cstddef>
#include <string>

namespace movara::server {

struct EngineOptions;

// The largest request a session takes before login (a login is a few
// hundred bytes) and after it (a statement of 400001 is the largest).
inline constexpr size_t kMaxRequestBeforeLogin = 16 * 1024;
inline constexpr size_t kMaxRequestAfterLogin = 1 << 20;

// The page cache of each database connection the engine opens.
inline constexpr size_t kConnectionCacheBytes = 256 * 1024;

struct MemoryPlan {
  size_t passwordChecks = 0;
  size_t connectionBuffers = 0;
  size_t databaseConnections = 0;
  size_t statements = 0;

  store::ServerBounds Bounds(int queryConnections) const;
  std::string Text() const;  // for the log, in MiB
};

// The plan for `options` with `checksAtOnce` password checks at once and
// `readers` connections shared by logins; false with the reason when it
// leaves the statements less than one statement's bound.
bool PlanMemory(const EngineOptions& options, int checksAtOnce, size_t readers, MemoryPlan& plan, std::string& error);

}  // namespace movara::server
