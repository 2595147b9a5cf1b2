/*
 * Maps large blocks, either at once or ahead on a thread. BlockAhead's constructor starts Map,
 * which touches the pages, stores m_block and then sets m_done; the owner joins the thread before
 * using m_block.
 */
#include "platform/record/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace movara {
namespace {

constexpr size_t kPageBytes = 4096;
// Enough for a thread that maps and touches pages.
constexpr size_t kStackBytes = 64 * 1024;

}  // namespace

char* MapAligned(size_t bytes, bool hugePages) {
  // The extra 2 MiB leave room to align: for 2 MiB mapped at 3 MiB, the span 3 to 7 is trimmed to
  // 4 to 6.
  const size_t span = bytes + kHugePageBytes;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = aligned + bytes;
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  // Only advice: without huge pages the block works the same, only slower to fill.
  if (hugePages) ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

BlockAhead::BlockAhead(size_t bytes) : m_bytes(bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    m_done.store(true, std::memory_order_release);
    return;
  }
  m_running = pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
              pthread_create(&m_thread, &attributes, &BlockAhead::Map, this) == 0;
  pthread_attr_destroy(&attributes);
  // With no thread to set it, m_done would otherwise stay false.
  if (!m_running) m_done.store(true, std::memory_order_release);
}

BlockAhead::~BlockAhead() {
  Join();
  if (m_block != nullptr) ::munmap(m_block, m_bytes);
}

void* BlockAhead::Map(void* self) {
  auto* ahead = static_cast<BlockAhead*>(self);
  char* block = MapAligned(ahead->m_bytes, false);
  if (block != nullptr) {
    // Writing gives each page its own memory; volatile keeps the writes from being optimized away.
    for (size_t offset = 0; offset < ahead->m_bytes; offset += kPageBytes) static_cast<volatile char*>(block)[offset] = 0;
  }
  ahead->m_block = block;
  ahead->m_done.store(true, std::memory_order_release);
  return nullptr;
}

void BlockAhead::Join() {
  if (!m_running) return;
  pthread_join(m_thread, nullptr);
  // Keeps the destructor from joining a second time after Take.
  m_running = false;
}

char* BlockAhead::Take() {
  Join();
  char* block = m_block != nullptr ? m_block : MapAligned(m_bytes);
  // Gives up ownership, so the destructor does not unmap the block.
  m_block = nullptr;
  return block;
}

}  // namespace movara
