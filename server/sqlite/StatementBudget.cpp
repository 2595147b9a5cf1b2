#include "server/sqlite/StatementBudget.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace movara::server::sqlite {

namespace {

// Allocations between two looks at the clock; a large one always looks.
constexpr unsigned kChargesPerClockRead = 32;
constexpr size_t kLargeAllocation = 64 * 1024;

thread_local StatementBudget* t_current = nullptr;
std::atomic<uint64_t> g_nextId{1};

// Every block carries its size and the budget it was charged to (0: none),
// so that a free returns the bytes to the budget that paid for them.
struct alignas(16) Header {
  uint64_t size;
  uint64_t budget;
};
static_assert(sizeof(Header) == 16);

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }

// What a block costs besides the bytes asked for: its header and what
// malloc keeps for it, so that the budget counts about what the process
// holds (a sort makes many small blocks).
constexpr size_t kBlockCost = sizeof(Header) + 16;

// The heap of every connection, and its bounds (LimitSqliteHeap).
std::atomic<size_t> g_heap{0};
std::atomic<size_t> g_heapLimit{SIZE_MAX};
std::atomic<size_t> g_statementsLimit{SIZE_MAX};

// Takes `bytes` of the heap for the statement of `budget` (null: none),
// which the server's bounds must leave room for.
bool TakeHeap(size_t bytes, StatementBudget* budget) {
  const size_t limit = (budget != nullptr ? g_statementsLimit : g_heapLimit).load(std::memory_order_relaxed);
  if (g_heap.fetch_add(bytes, std::memory_order_relaxed) + bytes <= limit) return true;
  g_heap.fetch_sub(bytes, std::memory_order_relaxed);
  if (budget != nullptr) budget->RefuseMemory();
  return false;
}

void ReturnHeap(size_t bytes) { g_heap.fetch_sub(bytes, std::memory_order_relaxed); }

void* Allocate(int bytes) {
  if (bytes <= 0) return nullptr;
  const auto size = static_cast<size_t>(bytes);
  const size_t cost = size + kBlockCost;
  StatementBudget* budget = t_current;
  if (budget != nullptr && !budget->Charge(cost)) return nullptr;
  Header* header = TakeHeap(cost, budget) ? static_cast<Header*>(std::malloc(sizeof(Header) + size)) : nullptr;
  if (header == nullptr) {
    if (budget != nullptr) budget->Credit(cost);
    return nullptr;
  }
  header->size = size;
  header->budget = budget != nullptr ? budget->Id() : 0;
  return header + 1;
}

void Free(void* block) {
  if (block == nullptr) return;
  Header* header = HeaderOf(block);
  StatementBudget* budget = t_current;
  const size_t cost = header->size + kBlockCost;
  if (budget != nullptr && header->budget == budget->Id()) budget->Credit(cost);
  ReturnHeap(cost);
  std::free(header);
}

void* Reallocate(void* block, int bytes) {
  if (block == nullptr) return Allocate(bytes);
  if (bytes <= 0) return nullptr;
  Header* header = HeaderOf(block);
  const auto size = static_cast<size_t>(bytes);
  StatementBudget* budget = t_current;
  const bool ours = budget != nullptr && header->budget == budget->Id();
  const size_t cost = size + kBlockCost;
  const size_t held = header->size + kBlockCost;
  const size_t charged = ours ? held : 0;
  if (budget != nullptr && cost > charged && !budget->Charge(cost - charged)) return nullptr;
  const auto undoCharge = [&] {
    if (budget != nullptr && cost > charged) budget->Credit(cost - charged);
  };
  if (cost > held && !TakeHeap(cost - held, budget)) {
    undoCharge();
    return nullptr;
  }
  auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
  if (moved == nullptr) {
    undoCharge();
    if (cost > held) ReturnHeap(cost - held);
    return nullptr;
  }
  if (cost < held) ReturnHeap(held - cost);
  if (budget != nullptr && cost < charged) budget->Credit(charged - cost);
  moved->size = size;
  if (budget != nullptr) moved->budget = budget->Id();
  return moved + 1;
}

int SizeOf(void* block) { return block == nullptr ? 0 : static_cast<int>(HeaderOf(block)->size); }

int Roundup(int bytes) { return (bytes + 7) & ~7; }

int Init(void*) { return SQLITE_OK; }

void Shutdown(void*) {}

bool Install() {
  static const sqlite3_mem_methods methods = {Allocate, Free, Reallocate, SizeOf, Roundup, Init, Shutdown, nullptr};
  // SQLite's own statistics would take a process-wide lock on every
  // allocation, which statements running at once then queue for.
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
         sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

// Before main, so before any connection exists.
const bool g_installed = Install();

}  // namespace

StatementBudget::StatementBudget(size_t memoryBytes, const std::atomic<bool>* cancel)
    : m_limit(memoryBytes), m_cancel(cancel), m_id(g_nextId.fetch_add(1)) {}

bool StatementBudget::Exhausted() {
  if (m_stop != Stop::None) return true;
  if (m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed)) {
    m_stop = Stop::Cancelled;
  } else if (Clock::now() > m_deadline) {
    m_stop = Stop::Time;
  }
  return m_stop != Stop::None;
}

StatementBudget* StatementBudget::Current() { return t_current; }

bool StatementBudget::Charge(size_t bytes) {
  if (m_stop != Stop::None) return false;
  if (++m_sinceClock >= kChargesPerClockRead || bytes >= kLargeAllocation) {
    m_sinceClock = 0;
    if (Exhausted()) return false;
  }
  if (bytes > m_limit - m_used) {
    m_stop = Stop::Memory;
    return false;
  }
  m_used += bytes;
  return true;
}

void StatementBudget::Credit(size_t bytes) { m_used -= bytes < m_used ? bytes : m_used; }

BudgetScope::BudgetScope(StatementBudget& budget) : m_previous(t_current) { t_current = &budget; }

BudgetScope::~BudgetScope() { t_current = m_previous; }

size_t SqliteHeapBytes() { return g_heap.load(std::memory_order_relaxed); }

void LimitSqliteHeap(size_t limit, size_t statementsLimit) {
  g_heapLimit.store(limit, std::memory_order_relaxed);
  g_statementsLimit.store(statementsLimit, std::memory_order_relaxed);
}

bool StatementBudgetsEnforced() { return g_installed; }

}  // namespace movara::server::sqlite
