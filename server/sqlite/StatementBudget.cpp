#include "server/sqlite/StatementBudget.h"

#include <sqlite3.h>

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

void* Allocate(int bytes) {
  if (bytes <= 0) return nullptr;
  const auto size = static_cast<size_t>(bytes);
  StatementBudget* budget = t_current;
  if (budget != nullptr && !budget->Charge(size + kBlockCost)) return nullptr;
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (header == nullptr) {
    if (budget != nullptr) budget->Credit(size + kBlockCost);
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
  if (budget != nullptr && header->budget == budget->Id()) budget->Credit(header->size + kBlockCost);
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
  const size_t charged = ours ? header->size + kBlockCost : 0;
  if (budget != nullptr && cost > charged && !budget->Charge(cost - charged)) return nullptr;
  auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
  if (moved == nullptr) {
    if (budget != nullptr && cost > charged) budget->Credit(cost - charged);
    return nullptr;
  }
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

bool StatementBudgetsEnforced() { return g_installed; }

}  // namespace movara::server::sqlite
