#include "platform/record/RowBlocks.h"

#include <climits>
#include <cstring>
#include <new>

namespace movara {
namespace {
constexpr int kBlockBytes = 64 * 1024;
}

void RowBlocks::Reset(int rowSize) {
  Clear();
  m_rowSize = rowSize;
  m_rowsPerBlock = rowSize >= kBlockBytes ? 1 : kBlockBytes / rowSize;
}

void RowBlocks::Clear() {
  m_blocks.clear();
  m_count = 0;
}

char* RowBlocks::Append() {
  if (m_count == INT_MAX) return nullptr;
  if (m_count == static_cast<int>(m_blocks.size()) * m_rowsPerBlock) {
    const size_t bytes = static_cast<size_t>(m_rowsPerBlock) * static_cast<size_t>(m_rowSize);
    std::unique_ptr<char[]> block(new (std::nothrow) char[bytes]);
    if (!block) return nullptr;
    try {
      m_blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return Row(m_count++);
}

void RowBlocks::Erase(int index) {
  const size_t rowSize = static_cast<size_t>(m_rowSize);
  const int lastBlock = (m_count - 1) / m_rowsPerBlock;
  int block = index / m_rowsPerBlock;
  int slot = index % m_rowsPerBlock;
  while (true) {
    char* base = m_blocks[block].get();
    const int rowsHere = block == lastBlock ? m_count - block * m_rowsPerBlock : m_rowsPerBlock;
    std::memmove(base + slot * rowSize, base + (slot + 1) * rowSize,
                 static_cast<size_t>(rowsHere - slot - 1) * rowSize);
    if (block == lastBlock) break;
    // The first row of the next block moves into this block's last slot.
    std::memcpy(base + static_cast<size_t>(m_rowsPerBlock - 1) * rowSize, m_blocks[block + 1].get(), rowSize);
    ++block;
    slot = 0;
  }
  --m_count;
  if (m_count == lastBlock * m_rowsPerBlock) m_blocks.pop_back();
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
