// Row storage of large record sets: rows stay where they were put, appending
// allocates per block rather than per row, memory stays near rows x row
// size, and deleting and sorting work across block boundaries.

#include "platform/record/StdRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

// Every allocation of this program is counted, the record library's included.
namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_allocatedBytes{0};

void* CountedAllocation(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocatedBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kCandidate = "KHH[C12],XM[C16],ZJZH[C14],YHZH[C32],YYB[C4],YE[R14.2],JG[C255]";

// The process's data: its heap and its private mappings (large record sets
// map their blocks rather than take them from the heap).
size_t DataBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  ADD_FAILURE() << "no VmData in /proc/self/status";
  return 0;
}

TEST(RecordStorage, AppendNeverMovesEarlierRows) {
  CMemRecord rec;
  ASSERT_TRUE(rec.Create(kCandidate));
  std::vector<const char*> addresses;
  constexpr int kRows = 60000;
  for (int i = 0; i < kRows; ++i) {
    ASSERT_TRUE(rec.Append(nullptr));
    ASSERT_TRUE(rec.Set("JG", static_cast<long>(i)));
    if (i % 997 == 0) addresses.push_back(rec.RowData(i));
  }
  for (size_t k = 0; k < addresses.size(); ++k) {
    const int row = static_cast<int>(k) * 997;
    ASSERT_EQ(rec.RowData(row), addresses[k]) << "row " << row << " moved";
    ASSERT_EQ(rec.GetLong("JG", row), row);
  }
}

TEST(RecordStorage, AppendAllocatesPerBlockNotPerRow) {
  CMemRecord rec;
  ASSERT_TRUE(rec.Create(kCandidate));
  std::vector<char> row(static_cast<size_t>(rec.GetSize()), 'x');
  constexpr int kRows = 20000;
  const long before = g_allocations.load();
  bool appended = true;
  for (int i = 0; i < kRows; ++i) appended = rec.Append(row.data()) && appended;
  const long allocations = g_allocations.load() - before;
  ASSERT_TRUE(appended);
  EXPECT_LT(allocations, kRows / 50) << allocations << " allocations for " << kRows << " rows";
}

// A reply of a few lines, a dialog's handful of rows: their record set
// takes a few KiB, not a block sized for thousands of rows.
TEST(RecordStorage, AFewRowsTakeAFewKiB) {
  for (const char* definition : {kCandidate, "A[C1]", "KEY[I],SEQ[I],PAD[C56]"}) {
    CMemRecord rec;
    ASSERT_TRUE(rec.Create(definition));
    const long before = g_allocatedBytes.load();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rec.Append(nullptr));
    const long bytes = g_allocatedBytes.load() - before;
    EXPECT_LE(bytes, 8 * 1024) << definition << ": " << bytes << " bytes for 3 rows";
  }
}

TEST(RecordStorage, MemoryStaysNearRowsTimesRowSize) {
  const size_t base = DataBytes();
  CMemRecord rec;
  ASSERT_TRUE(rec.Create(kCandidate));
  const size_t rowSize = static_cast<size_t>(rec.GetSize());
  constexpr int kRows = 150000;
  size_t worstRatioPermille = 0;
  for (int i = 1; i <= kRows; ++i) {
    ASSERT_TRUE(rec.Append(nullptr));
    if (i >= 40000 && i % 1009 == 0) {  // from there on one partly filled 2 MiB block is noise
      const size_t used = DataBytes() - base;
      worstRatioPermille = std::max(worstRatioPermille, used * 1000 / (static_cast<size_t>(i) * rowSize));
    }
  }
  EXPECT_LT(worstRatioPermille, 1200u) << "memory reached " << worstRatioPermille / 1000.0 << " x rows x row size";
}

// Past 32 MiB of rows the next large block is mapped ahead on another
// thread: the rows there hold what was put in them, and emptying the
// record set while a block is being mapped, or refilling it, loses none.
TEST(RecordStorage, RowsInBlocksMappedAheadKeepTheirValuesThroughZapAndRefill) {
  CMemRecord rec;
  ASSERT_TRUE(rec.Create(kCandidate));
  constexpr int kRows = 130000;  // 44 MB of 341-byte rows
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kRows; ++i) {
      ASSERT_TRUE(rec.Append(nullptr));
      ASSERT_TRUE(rec.Set("JG", static_cast<long>(i * 7 + round)));
      ASSERT_TRUE(rec.Set("KHH", std::to_string(i).c_str()));
    }
    for (int i = 0; i < kRows; ++i) {
      ASSERT_EQ(rec.GetLong("JG", i), i * 7 + round) << "row " << i;
      ASSERT_EQ(rec.GetString("KHH", i), std::to_string(i)) << "row " << i;
    }
    rec.Zap();
    EXPECT_EQ(rec.GetCount(), 0);
  }
  CMemRecord dropped;  // destroyed with a block being mapped ahead
  ASSERT_TRUE(dropped.Create(kCandidate));
  for (int i = 0; i < kRows; ++i) ASSERT_TRUE(dropped.Append(nullptr));
}

// Rows of 64 bytes: the first blocks hold 64, 64, 128, 256 and 512 rows,
// the next ones 1024 (64 KiB), those past 2 MiB 32768 (2 MiB).
class RecordAcrossBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rec.Create("KEY[I],SEQ[I],PAD[C56]"));
    ASSERT_EQ(rec.GetSize(), 64);
  }
  void AppendSeqs(int count, std::mt19937& random) {
    for (int i = 0; i < count; ++i) {
      const int key = static_cast<int>(random() % 50);
      ASSERT_TRUE(rec.Append(nullptr));
      ASSERT_TRUE(rec.Set("KEY", key));
      ASSERT_TRUE(rec.Set("SEQ", i));
      ASSERT_TRUE(rec.Set("PAD", std::to_string(i).c_str()));
      model.push_back({key, i});
    }
  }
  void ExpectModel() {
    ASSERT_EQ(rec.GetCount(), static_cast<int>(model.size()));
    for (int row = 0; row < rec.GetCount(); ++row) {
      ASSERT_EQ(rec.GetLong("KEY", row), model[row].first) << "row " << row;
      ASSERT_EQ(rec.GetLong("SEQ", row), model[row].second) << "row " << row;
      ASSERT_EQ(rec.GetString("PAD", row), std::to_string(model[row].second)) << "row " << row;
    }
  }

  CMemRecord rec;
  std::vector<std::pair<int, int>> model;  // (KEY, SEQ) per row
};

TEST_F(RecordAcrossBlocks, DeleteShiftsRowsOverBlockBoundaries) {
  std::mt19937 random(7);
  AppendSeqs(2 * 1024 + 5, random);
  for (int row : {1023, 0, 1022, 2046, 1500, 63, 64, 127, 128, 255, 511, 512}) {
    ASSERT_TRUE(rec.Go(row));
    ASSERT_TRUE(rec.Delete());
    model.erase(model.begin() + row);
    EXPECT_EQ(rec.GetCurrent(), row);
  }
  ExpectModel();

  // Empty the last block, then fill it again.
  while (rec.GetCount() > 2048) {
    ASSERT_TRUE(rec.Go(rec.GetCount() - 1));
    ASSERT_TRUE(rec.Delete());
    model.pop_back();
  }
  AppendSeqs(3, random);
  ExpectModel();
}

TEST_F(RecordAcrossBlocks, DeleteShiftsRowsOverTheBoundariesOfLargeBlocks) {
  // 2 MiB in 64 KiB blocks come first, then blocks of 2 MiB: 32768 rows each.
  constexpr int kLarge = 32768;
  std::mt19937 random(5);
  AppendSeqs(3 * kLarge + 5, random);
  for (int row : {kLarge - 1, kLarge, 2 * kLarge - 1, 2 * kLarge, 3 * kLarge - 3, 0}) {
    ASSERT_TRUE(rec.Go(row));
    ASSERT_TRUE(rec.Delete());
    model.erase(model.begin() + row);
  }
  ExpectModel();
  while (rec.GetCount() > 2 * kLarge) {  // empties the last large block
    ASSERT_TRUE(rec.Go(rec.GetCount() - 1));
    ASSERT_TRUE(rec.Delete());
    model.pop_back();
  }
  AppendSeqs(kLarge + 2, random);
  ExpectModel();
}

TEST_F(RecordAcrossBlocks, SortMatchesStableSortOverManyBlocks) {
  std::mt19937 random(11);
  AppendSeqs(5000, random);
  ASSERT_TRUE(rec.Sort("KEY"));
  std::stable_sort(model.begin(), model.end(), [](auto& a, auto& b) { return a.first < b.first; });
  ExpectModel();

  ASSERT_TRUE(rec.Sort("KEY", false, 1000, 3999));
  std::stable_sort(model.begin() + 1000, model.begin() + 4000, [](auto& a, auto& b) { return a.first > b.first; });
  ExpectModel();
}

}  // namespace
