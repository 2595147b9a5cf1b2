/*
 * Checks Sort on CMemRecord and QuickFind on the sorted rows. Rows carry their order of appending
 * in SEQ, so one list of numbers after a sort shows both the order and whether equal rows kept
 * theirs. Sort takes a field name or a list of field indexes, a direction and an inclusive row
 * range, with -1 for the last row. QuickFind is given a record already sorted by the field
 * searched, and returns a row index or a negative number.
 */
#include "platform/record/StdRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
  const char* branch;
  double balance;
  int seq;  // order of appending, to see stability
};

// Fields: YYB[C4] (0), YE[R14.2] (1), SEQ[I] (2).
class RecordSortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rec.Create("YYB[C4],YE[R14.2],SEQ[I]")); }

  void AppendRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      ASSERT_TRUE(rec.Append(nullptr));
      ASSERT_TRUE(rec.Set("YYB", row.branch));
      ASSERT_TRUE(rec.Set("YE", row.balance));
      ASSERT_TRUE(rec.Set("SEQ", row.seq));
    }
  }

  std::vector<long> Seqs() const {
    std::vector<long> seqs;
    for (int row = 0; row < rec.GetCount(); ++row) seqs.push_back(rec.GetLong("SEQ", row));
    return seqs;
  }

  CMemRecord rec;
};

TEST_F(RecordSortTest, TextInUnsignedGbkByteOrder) {
  // 0x88 and 0xB0 lead bytes sort after ASCII; a shorter text before its extensions.
  AppendRows({{"\xB0\xA1", 0, 0}, {"b", 0, 1}, {"\x88\xD2", 0, 2}, {"ab", 0, 3}, {"a", 0, 4}, {"", 0, 5}});
  // Comparing bytes as signed char would put 0x88 and 0xB0 before ASCII.
  ASSERT_TRUE(rec.Sort("YYB"));
  EXPECT_EQ(Seqs(), (std::vector<long>{5, 4, 3, 1, 2, 0}));
  ASSERT_TRUE(rec.Sort("YYB", false));
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 2, 1, 3, 4, 5}));
}

TEST_F(RecordSortTest, NumbersByValue) {
  AppendRows({{"", 10, 0}, {"", -5, 1}, {"", 2.5, 2}, {"", -0.25, 3}, {"", 1e9, 4}});
  ASSERT_TRUE(rec.Sort("YE"));
  EXPECT_EQ(Seqs(), (std::vector<long>{1, 3, 2, 0, 4}));

  // Rows are counted after the sort above: row 0 holds SEQ 1 and row 1 SEQ 3, which become -7 and
  // 300.
  ASSERT_TRUE(rec.Set("SEQ", -7, 0));
  ASSERT_TRUE(rec.Set("SEQ", 300, 1));
  ASSERT_TRUE(rec.Sort("SEQ"));  // integers, negatives first
  EXPECT_EQ(Seqs(), (std::vector<long>{-7, 0, 2, 4, 300}));
}

TEST_F(RecordSortTest, TheCurrentRowMovesWithItsRow) {
  AppendRows({{"0003", 1, 1}, {"0001", 2, 2}, {"0004", 3, 3}, {"0002", 4, 4}});
  ASSERT_TRUE(rec.Go(2));  // SEQ 3, the largest code
  ASSERT_TRUE(rec.Sort("YYB"));
  // 0004 ends up in row 3, and the cursor follows it there from row 2.
  EXPECT_EQ(rec.GetCurrent(), 3);
  EXPECT_EQ(rec.GetLong("SEQ"), 3);
  // Past the end it stays past the end; outside the sorted range it stays.
  rec.Skip(rec.GetCount());
  ASSERT_TRUE(rec.Sort("YE", false));
  EXPECT_TRUE(rec.Eof());
  ASSERT_TRUE(rec.Go(0));
  const long first = rec.GetLong("SEQ");
  // Row 0 lies outside the range from 1 to the end, so neither it nor the cursor on it moves.
  ASSERT_TRUE(rec.Sort("SEQ", true, 1, -1));
  EXPECT_EQ(rec.GetCurrent(), 0);
  EXPECT_EQ(rec.GetLong("SEQ"), first);
}

TEST_F(RecordSortTest, StableOnSeveralFields) {
  AppendRows({{"0002", 5, 0},
              {"0001", 7, 1},
              {"0002", 1, 2},
              {"0001", 7, 3},
              {"0002", 5, 4},
              {"0001", 3, 5},
              {"0002", 5, 6}});
  // Field 0 decides first, field 1 among equals: branch 0001 gives 5, then 1 and 3, which share
  // the balance 7.
  ASSERT_TRUE(rec.Sort(std::vector<int>{0, 1}));
  EXPECT_EQ(Seqs(), (std::vector<long>{5, 1, 3, 2, 0, 4, 6}));

  // Descending keeps equal rows in their present order too.
  ASSERT_TRUE(rec.Sort(std::vector<int>{0, 1}, false));
  // Merely reversing the ascending result would give 6, 4, 0 for the equal rows.
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 4, 6, 2, 1, 3, 5}));

  // One key: rows of a branch keep the order the previous sort gave them.
  ASSERT_TRUE(rec.Sort("YYB"));
  EXPECT_EQ(Seqs(), (std::vector<long>{1, 3, 5, 0, 4, 6, 2}));
}

TEST_F(RecordSortTest, RangeLeavesOtherRowsAlone) {
  AppendRows({{"z", 0, 0}, {"d", 0, 1}, {"b", 0, 2}, {"c", 0, 3}, {"a", 0, 4}});
  ASSERT_TRUE(rec.Sort("YYB", true, 1, 3));
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 2, 3, 1, 4}));
  // With no end given, rows 2 to 4 hold c, d, a and become a, c, d.
  ASSERT_TRUE(rec.Sort("YYB", true, 2));
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 2, 4, 3, 1}));
  ASSERT_TRUE(rec.Sort("YYB", true, 4, 4));
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 2, 4, 3, 1}));
}

TEST_F(RecordSortTest, RefusesBadFieldsAndRanges) {
  AppendRows({{"b", 0, 0}, {"a", 0, 1}});
  EXPECT_FALSE(rec.Sort("NOPE"));
  EXPECT_FALSE(rec.GetLastError().empty());
  EXPECT_FALSE(rec.Sort(nullptr));
  EXPECT_FALSE(rec.Sort(std::vector<int>{}));
  EXPECT_FALSE(rec.Sort(std::vector<int>{0, 3}));
  EXPECT_FALSE(rec.Sort(std::vector<int>{-1}));
  EXPECT_FALSE(rec.Sort("YYB", true, 1, 0));
  EXPECT_FALSE(rec.Sort("YYB", true, 0, 2));
  EXPECT_FALSE(rec.Sort("YYB", true, -1, 1));
  // Start 2 is already past the last row, 1, even with an open end.
  EXPECT_FALSE(rec.Sort("YYB", true, 2, -1));
  EXPECT_EQ(Seqs(), (std::vector<long>{0, 1}));  // nothing moved

  rec.Zap();
  // Sorting an empty record over the default range is no error.
  EXPECT_TRUE(rec.Sort("YYB"));
}

class QuickFindTest : public RecordSortTest {
 protected:
  void SetUp() override {
    RecordSortTest::SetUp();
    AppendRows({{"0003", 30, 0}, {"0001", 10, 1}, {"0005", 50, 2}, {"0003", 30, 3}, {"0009", -2.5, 4}});
    ASSERT_TRUE(rec.Sort("YYB"));  // 0001 0003 0003 0005 0009
  }
};

TEST_F(QuickFindTest, HitsFirstOfEqualRows) {
  EXPECT_EQ(QuickFind(rec, 0, "0001"), 0);
  EXPECT_EQ(QuickFind(rec, 0, "0003"), 1);
  // Row 1 is SEQ 0 because the stable sort kept it ahead of the other 0003, SEQ 3.
  EXPECT_EQ(rec.GetLong("SEQ", 1), 0);
  EXPECT_EQ(QuickFind(rec, 0, "0005"), 3);
  EXPECT_EQ(QuickFind(rec, 0, "0009"), 4);
}

TEST_F(QuickFindTest, MissesGiveNegative) {
  for (const char* missing : {"0000", "0002", "0004", "0010", "", "000", "00031"}) {
    EXPECT_LT(QuickFind(rec, 0, missing), 0) << missing;
  }
  EXPECT_LT(QuickFind(rec, 3, "0001"), 0);
  EXPECT_LT(QuickFind(rec, -1, "0001"), 0);
  EXPECT_LT(QuickFind(rec, 0, nullptr), 0);
}

// A value longer than the field never matches, even when the stored text is
// its prefix (the text would have been cut on the way in).
TEST_F(QuickFindTest, ValueLongerThanFieldNeverMatches) {
  ASSERT_TRUE(rec.Set("YYB", "00099", 4));
  ASSERT_EQ(rec.GetString("YYB", 4), "0009");
  EXPECT_LT(QuickFind(rec, 0, "00099"), 0);
  EXPECT_EQ(QuickFind(rec, 0, "0009"), 4);
}

TEST_F(QuickFindTest, NumericFieldsCompareByValue) {
  ASSERT_TRUE(rec.Sort("YE"));  // -2.5 10 30 30 50
  // Two rows hold 30, at 2 and 3; the first is the hit, and the spelling 30.00 finds the same one.
  EXPECT_EQ(QuickFind(rec, 1, "30"), 2);
  EXPECT_EQ(QuickFind(rec, 1, "30.00"), 2);
  EXPECT_EQ(QuickFind(rec, 1, "-2.5"), 0);
  EXPECT_LT(QuickFind(rec, 1, "31"), 0);
  EXPECT_LT(QuickFind(rec, 1, "abc"), 0);

  ASSERT_TRUE(rec.Sort("SEQ"));
  // SEQ runs from 0 to 4 after the sort, so value and row coincide.
  EXPECT_EQ(QuickFind(rec, 2, "3"), 3);
  EXPECT_LT(QuickFind(rec, 2, "7"), 0);
  // Not an integer, so it is a miss rather than being cut to 1.
  EXPECT_LT(QuickFind(rec, 2, "1.5"), 0);
}

TEST(QuickFindEmpty, EmptyOrUndefinedRecordGivesNegative) {
  CMemRecord rec;
  EXPECT_LT(QuickFind(rec, 0, "x"), 0);
  ASSERT_TRUE(rec.Create("A[C4]"));
  EXPECT_LT(QuickFind(rec, 0, "x"), 0);
  // Even the empty text, which a newly appended row would hold, finds nothing without rows.
  EXPECT_LT(QuickFind(rec, 0, ""), 0);
}

}  // namespace
