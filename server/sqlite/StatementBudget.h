#pragma once
// What one statement may spend while it runs: time, and memory (its
// temporary storage included: the read connections keep temporary tables
// and sorts in memory). SQLite's allocator is replaced, once per process,
// by one that charges the budget in force on the calling thread and
// refuses an allocation past the memory bound, past the deadline or after
// a cancel; the statement then ends inside whatever step it was in. The
// allocator counts the heap of every connection of the process too, and
// holds it, and the statements' part of it, to the server's bounds.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace movara::server::sqlite {

class StatementBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Stop { None, Time, Memory, Cancelled };

  // `cancel` (may be null) ends the statement once it reads true.
  StatementBudget(size_t memoryBytes, const std::atomic<bool>* cancel);
  StatementBudget(const StatementBudget&) = delete;
  StatementBudget& operator=(const StatementBudget&) = delete;

  void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; }
  // True once the deadline has passed, the cancel flag is set or the memory
  // bound was reached; Why() then tells which came first.
  bool Exhausted();
  Stop Why() const { return m_stop; }
  size_t MemoryBytes() const { return m_limit; }

  // The budget in force on this thread, or null.
  static StatementBudget* Current();

  // Used by the allocator: whether `bytes` more may be taken, and their
  // return. Only the thread the budget is in force on calls them.
  bool Charge(size_t bytes);
  void Credit(size_t bytes);
  uint64_t Id() const { return m_id; }
  // The server as a whole has no room for the statement's next
  // allocation: it ends as at its own bound.
  void RefuseMemory() { m_stop = Stop::Memory; }

 private:
  size_t m_limit;
  size_t m_used = 0;
  const std::atomic<bool>* m_cancel;
  Clock::time_point m_deadline = Clock::time_point::max();
  Stop m_stop = Stop::None;
  uint64_t m_id;
  unsigned m_sinceClock = 0;  // charges since the clock was last read
};

// Puts a budget in force on this thread for its lifetime.
class BudgetScope {
 public:
  explicit BudgetScope(StatementBudget& budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  StatementBudget* m_previous;
};

// The heap of every SQLite connection of the process together, as the
// accounting allocator counts it (each block with its header and what
// malloc keeps for it).
size_t SqliteHeapBytes();
// From now on an allocation that would take that heap past `limit` fails,
// and one of a statement past `statementsLimit`, which ends the statement
// with its memory bound.
void LimitSqliteHeap(size_t limit, size_t statementsLimit);

// True when the accounting allocator is SQLite's (it is installed before
// main; false only if SQLite was in use earlier).
bool StatementBudgetsEnforced();

}  // namespace movara::server::sqlite
