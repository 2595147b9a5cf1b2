#pragma once
// Row storage of a record set: rows of one fixed size packed into blocks.
// A new row takes the next slot of the last block, so adding rows never
// moves the rows already held, and memory stays close to rows x row size.
//
// The first block holds about 4 KiB of rows, and each next one twice as
// many as the one before, up to 64 KiB; those blocks come from the heap, so
// that the many small record sets stay small and cost little to fill.
// Past 2 MiB of them a record set grows in blocks of 2 MiB mapped on 2 MiB
// boundaries and offered to the kernel for huge pages: a million rows then
// cost a few hundred page faults instead of some hundred thousand, which
// is most of the time it takes to fill them. Past 32 MiB, where one spare
// block is little beside the rows, the next large block is mapped ahead on
// another thread (LargeBlocks.h).

#include <bit>
#include <cstddef>
#include <memory>
#include <vector>

namespace movara {

class BlockAhead;

class RowBlocks {
 public:
  RowBlocks();
  ~RowBlocks();
  RowBlocks(const RowBlocks&) = delete;
  RowBlocks& operator=(const RowBlocks&) = delete;

  // Drops every row; later rows have `rowSize` bytes (> 0).
  void Reset(int rowSize);
  void Clear();

  int Count() const { return m_count; }

  // Slot of a new last row, its bytes undefined; null when memory is exhausted.
  char* Append();

  // Rows by index; the caller checks the range.
  char* Row(int index) { return m_blocks[BlockOf(index)].get() + Offset(index); }
  const char* Row(int index) const { return m_blocks[BlockOf(index)].get() + Offset(index); }

  // Removes one row; the rows behind it move up by one.
  void Erase(int index);

  // Reorders rows first..first+order.size()-1 so that position first+k holds
  // the row that was at first+order[k]. `order` (a permutation of 0..n-1) is
  // used up. False when no memory is left for the one spare row it needs.
  bool Permute(int first, std::vector<int>& order);

 private:
  // Frees a block the way it was taken: from the heap, or mapped.
  struct Release {
    size_t mappedBytes = 0;  // 0: from the heap
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char[], Release>;

  // The ramp's blocks 0..m_rampShift hold m_firstRows, m_firstRows,
  // 2 m_firstRows, ..., m_rowsPerSmall / 2 rows: as many as one small block
  // in all, in whose place they stand.
  int BlockOf(int index) const {
    if (index < m_rowsPerSmall) return std::bit_width(static_cast<unsigned>(index / m_firstRows));
    if (index < m_smallRows) return m_rampShift + index / m_rowsPerSmall;
    return m_rampShift + m_smallBlocks + (index - m_smallRows) / m_rowsPerLarge;
  }
  int FirstRowOf(int block) const { return block == 0 ? 0 : m_firstRows << (block - 1); }
  size_t Offset(int index) const {
    const int slot = index < m_rowsPerSmall ? index - FirstRowOf(BlockOf(index))
                     : index < m_smallRows  ? index % m_rowsPerSmall
                                            : (index - m_smallRows) % m_rowsPerLarge;
    return static_cast<size_t>(slot) * static_cast<size_t>(m_rowSize);
  }
  int RowsIn(int block) const {
    if (block <= m_rampShift) return block == 0 ? m_firstRows : m_firstRows << (block - 1);
    return block < m_rampShift + m_smallBlocks ? m_rowsPerSmall : m_rowsPerLarge;
  }
  Block NewBlock(int block);
  Block NewLargeBlock(int block);

  int m_rowSize = 0;
  int m_firstRows = 1;    // rows of the first block
  int m_rampShift = 0;    // m_rowsPerSmall is m_firstRows << m_rampShift
  int m_rowsPerSmall = 1;
  int m_rowsPerLarge = 1;
  int m_smallBlocks = 0;  // how many small blocks (the ramp counted as one) come before the large ones
  int m_smallRows = 0;    // the rows they hold
  int m_count = 0;
  // The next free slot of the last block and the slots left there, so that
  // an append needs no division.
  char* m_next = nullptr;
  int m_slotsLeft = 0;
  std::vector<Block> m_blocks;
  std::unique_ptr<BlockAhead> m_ahead;  // the next large block, once mapped ahead
};

}  // namespace movara
