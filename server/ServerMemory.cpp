/*
 * Divides one memory budget into four parts. PlanMemory works out three of them at their worst
 * case and leaves the remainder to the statements, refusing a plan whose remainder is below one
 * statement's bound. Bounds and Text only read the parts, so they mean something once PlanMemory
 * has filled them.
 */
#include "server/ServerMemory.h"

#include "server/Engine.h"

#include <sodium.h>

namespace movara::server {

namespace {

// A session's database connections: look-ups, registrations, statements.
constexpr size_t kConnectionsPerSession = 3;
// Besides its cache, what a database connection keeps: its schema, its
// kept statements, the branch filter's views.
constexpr size_t kConnectionKeepsBytes = 128 * 1024;

// The shift rounds down: 1.5 MiB prints as 1, and 384 KiB as 0.
std::string MiB(size_t bytes) { return std::to_string(bytes >> 20); }

}  // namespace

store::ServerBounds MemoryPlan::Bounds(int queryConnections) const {
  store::ServerBounds bounds;
  // Password checks and connection buffers are not counted in the heap bound.
  bounds.heapBytes = databaseConnections + statements;
  bounds.statementsBytes = statements;
  bounds.cacheBytes = kConnectionCacheBytes;
  bounds.queryConnections = queryConnections;
  return bounds;
}

std::string MemoryPlan::Text() const {
  return "password checks " + MiB(passwordChecks) + " MiB, connection buffers " + MiB(connectionBuffers) +
         " MiB, database connections " + MiB(databaseConnections) + " MiB, statements " + MiB(statements) + " MiB";
}

bool PlanMemory(const EngineOptions& options, int checksAtOnce, size_t readers, MemoryPlan& plan, std::string& error) {
  const auto connections = static_cast<size_t>(options.connections);
  plan.passwordChecks = static_cast<size_t>(checksAtOnce) * crypto_pwhash_MEMLIMIT_INTERACTIVE;
  plan.connectionBuffers = connections * (kMaxRequestAfterLogin + 2 * options.packageBytes);
  // With 100 connections and 4 readers this is 304 database connections of 384 KiB each, 114 MiB
  // in all.
  plan.databaseConnections =
      (connections * kConnectionsPerSession + readers) * (kConnectionCacheBytes + kConnectionKeepsBytes);
  const size_t fixed = plan.passwordChecks + plan.connectionBuffers + plan.databaseConnections;
  // The sizes are unsigned: without the comparison, fixed parts above the budget would wrap round
  // to a huge remainder instead of 0.
  plan.statements = options.serverMemoryBytes > fixed ? options.serverMemoryBytes - fixed : 0;
  if (plan.statements >= options.statementMemoryBytes) return true;
  error = "a server memory of " + MiB(options.serverMemoryBytes) + " MiB leaves " + MiB(plan.statements) +
          " MiB for statements (" + plan.Text() + " for " + std::to_string(connections) +
          " connections), less than one statement may take (" + MiB(options.statementMemoryBytes) +
          " MiB): give the server more memory, or serve fewer connections";
  return false;
}

}  // namespace movara::server
