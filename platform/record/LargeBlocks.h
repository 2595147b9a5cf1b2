#pragma once
// The large blocks of row storage: mapped on 2 MiB boundaries and offered
// to the kernel for huge pages, and, for a record set that keeps growing,
// mapped ahead on a thread of their own. A new page costs its first touch
// a fault in which the kernel clears it; for a few hundred megabytes of
// rows that is a good part of the time it takes to fill them, which a
// block mapped ahead spends on another core while the rows fill the block
// before it. Blocks mapped ahead keep to small pages: where memory is
// fragmented the kernel gathers a huge page first, which can take longer
// than the rows take to fill one; small pages cost the other thread a
// steady few microseconds each. Rows that come faster than that do not
// wait for the block ahead: they take a block of their own.

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace movara {

inline constexpr size_t kHugePageBytes = 2 * 1024 * 1024;

// `bytes` (a multiple of kHugePageBytes) mapped on a kHugePageBytes
// boundary and, when `hugePages`, offered for huge pages; null when the
// system has no memory for it.
char* MapAligned(size_t bytes, bool hugePages = true);

// One block being mapped, its pages touched, on a thread with a small
// stack of its own.
class BlockAhead {
 public:
  // `bytes` as for MapAligned. Without a thread for it, the block is
  // mapped by Take.
  explicit BlockAhead(size_t bytes);
  // Waits for the thread; a block not taken is unmapped.
  ~BlockAhead();
  BlockAhead(const BlockAhead&) = delete;
  BlockAhead& operator=(const BlockAhead&) = delete;

  size_t Bytes() const { return m_bytes; }
  // True once Take would not wait.
  bool Ready() const { return m_done.load(std::memory_order_acquire); }
  // Waits for the thread and hands the block over (munmap frees it); null
  // when there was no memory for it.
  char* Take();

 private:
  static void* Map(void* self);
  void Join();

  size_t m_bytes;
  char* m_block = nullptr;
  pthread_t m_thread{};
  bool m_running = false;
  std::atomic<bool> m_done{false};  // the thread has set m_block, or there is no thread
};

}  // namespace movara
