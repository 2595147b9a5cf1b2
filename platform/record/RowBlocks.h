#pragma once
// Row storage of a record set: rows of one fixed size packed into blocks of
// about 64 KiB. A new row takes the next slot of the last block, so adding
// rows never moves the rows already held, and memory stays close to
// rows x row size.

#include <memory>
#include <vector>

namespace movara {

class RowBlocks {
 public:
  // Drops every row; later rows have `rowSize` bytes (> 0).
  void Reset(int rowSize);
  void Clear();

  int Count() const { return m_count; }

  // Slot of a new last row, its bytes undefined; null when memory is exhausted.
  char* Append();

  // Rows by index; the caller checks the range.
  char* Row(int index) { return m_blocks[index / m_rowsPerBlock].get() + Offset(index); }
  const char* Row(int index) const { return m_blocks[index / m_rowsPerBlock].get() + Offset(index); }

  // Removes one row; the rows behind it move up by one.
  void Erase(int index);

  // Reorders rows first..first+order.size()-1 so that position first+k holds
  // the row that was at first+order[k]. `order` (a permutation of 0..n-1) is
  // used up. False when no memory is left for the one spare row it needs.
  bool Permute(int first, std::vector<int>& order);

 private:
  size_t Offset(int index) const {
    return static_cast<size_t>(index % m_rowsPerBlock) * static_cast<size_t>(m_rowSize);
  }

  int m_rowSize = 0;
  int m_rowsPerBlock = 1;
  int m_count = 0;
  std::vector<std::unique_ptr<char[]>> m_blocks;
};

}  // namespace movara
