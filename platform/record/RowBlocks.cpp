#include "platform/record/RowBlocks.h"

#include "platform/record/LargeBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace movara {
namespace {

constexpr size_t kFirstBlockBytes = 4 * 1024;
constexpr size_t kSmallBlockBytes = 64 * 1024;
constexpr size_t kSmallTierBytes = 2 * 1024 * 1024;  // held in small blocks before the large ones
// Large blocks mapped ahead from this many bytes of rows on.
constexpr size_t kMapAheadFrom = 32 * 1024 * 1024;

}  // namespace

RowBlocks::RowBlocks() = default;
RowBlocks::~RowBlocks() = default;

void RowBlocks::Release::operator()(char* block) const {
  if (mappedBytes > 0) {
    ::munmap(block, mappedBytes);
  } else {
    delete[] block;
  }
}

void RowBlocks::Reset(int rowSize) {
  Clear();
  const size_t size = static_cast<size_t>(rowSize);
  m_rowSize = rowSize;
  m_firstRows = static_cast<int>(std::max<size_t>(1, kFirstBlockBytes / size));
  m_rampShift = 0;
  while (static_cast<size_t>(m_firstRows) << (m_rampShift + 1) <= std::max<size_t>(1, kSmallBlockBytes / size)) {
    ++m_rampShift;
  }
  m_rowsPerSmall = m_firstRows << m_rampShift;
  m_rowsPerLarge = static_cast<int>(std::max<size_t>(1, kHugePageBytes / size));
  m_smallBlocks = static_cast<int>(std::max<size_t>(1, kSmallTierBytes / (static_cast<size_t>(m_rowsPerSmall) * size)));
  m_smallRows = m_smallBlocks * m_rowsPerSmall;
}

void RowBlocks::Clear() {
  m_ahead.reset();
  m_blocks.clear();
  m_count = 0;
  m_next = nullptr;
  m_slotsLeft = 0;
}

RowBlocks::Block RowBlocks::NewBlock(int block) {
  const size_t bytes = static_cast<size_t>(RowsIn(block)) * static_cast<size_t>(m_rowSize);
  if (block < m_rampShift + m_smallBlocks) return Block(new (std::nothrow) char[bytes]);
  return NewLargeBlock(block);
}

// The block mapped ahead for it when that is ready, else one mapped now;
// and, once the rows reach kMapAheadFrom, the next one mapped ahead.
RowBlocks::Block RowBlocks::NewLargeBlock(int block) {
  const size_t bytes = static_cast<size_t>(m_rowsPerLarge) * static_cast<size_t>(m_rowSize);
  const size_t mapped = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  Block taken(nullptr, Release{mapped});
  if (m_ahead && m_ahead->Ready()) {
    taken.reset(m_ahead->Take());
    m_ahead.reset();
  }
  if (!taken) taken.reset(MapAligned(mapped));
  const size_t held = static_cast<size_t>(m_smallRows) * m_rowSize + (block - m_rampShift - m_smallBlocks) * mapped;
  if (taken && !m_ahead && held + mapped >= kMapAheadFrom) m_ahead.reset(new (std::nothrow) BlockAhead(mapped));
  return taken;
}

char* RowBlocks::Append() {
  if (m_count == INT_MAX) return nullptr;
  if (m_slotsLeft == 0) {
    const int block = static_cast<int>(m_blocks.size());
    Block added = NewBlock(block);
    if (!added) return nullptr;
    try {
      m_blocks.push_back(std::move(added));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    m_next = m_blocks.back().get();
    m_slotsLeft = RowsIn(block);
  }
  char* slot = m_next;
  m_next += m_rowSize;
  --m_slotsLeft;
  ++m_count;
  return slot;
}

void RowBlocks::Erase(int index) {
  const size_t rowSize = static_cast<size_t>(m_rowSize);
  const int lastBlock = BlockOf(m_count - 1);
  const bool lastAlone = Offset(m_count - 1) == 0;  // the last row is the only one of its block
  int block = BlockOf(index);
  size_t offset = Offset(index);
  while (true) {
    char* base = m_blocks[block].get();
    const size_t bytesHere = block == lastBlock ? Offset(m_count - 1) + rowSize : RowsIn(block) * rowSize;
    std::memmove(base + offset, base + offset + rowSize, bytesHere - offset - rowSize);
    if (block == lastBlock) break;
    // The first row of the next block moves into this block's last slot.
    std::memcpy(base + bytesHere - rowSize, m_blocks[block + 1].get(), rowSize);
    ++block;
    offset = 0;
  }
  --m_count;
  if (lastAlone) {
    // The block before it was full when that one was taken.
    m_blocks.pop_back();
    const int last = static_cast<int>(m_blocks.size()) - 1;
    m_next = last < 0 ? nullptr : m_blocks.back().get() + static_cast<size_t>(RowsIn(last)) * rowSize;
    m_slotsLeft = 0;
  } else {
    m_next -= m_rowSize;
    ++m_slotsLeft;
  }
}

bool RowBlocks::Permute(int first, std::vector<int>& order) {
  const size_t rowSize = static_cast<size_t>(m_rowSize);
  std::unique_ptr<char[]> spare(new (std::nothrow) char[rowSize]);
  if (!spare) return false;
  // Follows each cycle of the permutation once; a placed position is marked
  // by order[k] == k.
  for (int start = 0; start < static_cast<int>(order.size()); ++start) {
    if (order[start] == start) continue;
    std::memcpy(spare.get(), Row(first + start), rowSize);
    int at = start;
    while (true) {
      const int from = order[at];
      order[at] = at;
      if (from == start) {
        std::memcpy(Row(first + at), spare.get(), rowSize);
        break;
      }
      std::memcpy(Row(first + at), Row(first + from), rowSize);
      at = from;
    }
  }
  return true;
}

}  // namespace movara
