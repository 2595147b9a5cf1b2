#pragma once
// The bounds on clients' statements (request 400001 and the dictionary),
// which every engine enforces.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace movara::server::store {

// Bytes of one statement's text (UTF-8).
inline constexpr int kMaxStatementBytes = 256 * 1024;
// The longest text or blob a statement may build (or read), in bytes.
inline constexpr int kMaxValueBytes = 8 * 1024;

struct StatementBounds {
  // Time the statement may spend running, over all its stretches.
  std::chrono::milliseconds runTime{60000};
  // Memory the statement may hold, its temporary storage included.
  size_t memoryBytes = 256u << 20;
  // Set: the statement ends at once (the server is stopping). May be null.
  const std::atomic<bool>* cancel = nullptr;
};

// What the connections of one server may hold together, as the engine
// works it out of the server's memory (ServerMemory.h). An engine that
// keeps statements' memory in this process holds its heap to `heapBytes`,
// refuses statements an allocation past `statementsBytes` (so that the
// rest stays for the server's own work) and gives each connection a cache
// of `cacheBytes`; one whose statements run in a database server bounds
// how many run at once.
struct ServerBounds {
  size_t heapBytes = SIZE_MAX;
  size_t statementsBytes = SIZE_MAX;
  size_t cacheBytes = 2u << 20;
  int queryConnections = 8;
};

// One stretch of running of a bounded query (Store.h), for its lifetime.
template <typename Bounded>
class Stretch {
 public:
  explicit Stretch(Bounded& query) : query_(query) { query_.BeginStretch(); }
  ~Stretch() { query_.EndStretch(); }
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;

 private:
  Bounded& query_;
};

}  // namespace movara::server::store
