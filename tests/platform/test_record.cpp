/*
 * Drives CMemRecord, an in-memory table whose fields come from a definition string and whose cells
 * are reached by field name or index and by row. Create must succeed before Append does, and
 * Append makes the new row current, so Set and Get calls without a row argument act on it. A
 * refused Set returns false and leaves the stored value as it was. The fixture gives each test a
 * fresh record; the tests cover definition, conversion, the cursor, deletion, sums and GBK field
 * names.
 */
#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kDefinition = "KHH[C12],XM[C7],YE[R14.2],RQ[I]";

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rec.Create(kDefinition)) << rec.GetLastError(); }

  // Appends rows whose KHH is each of `ids`.
  void AppendIds(const std::vector<std::string>& ids) {
    // A failed ASSERT here leaves this helper, not the test that called it.
    for (const std::string& id : ids) {
      ASSERT_TRUE(rec.Append(nullptr));
      ASSERT_TRUE(rec.Set("KHH", id.c_str()));
    }
  }

  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    // Names the row explicitly, so listing does not depend on the cursor or move it.
    for (int row = 0; row < rec.GetCount(); ++row) ids.push_back(rec.GetString("KHH", row));
    return ids;
  }

  CMemRecord rec;
};

TEST_F(RecordTest, CreateDefinesFieldsWithoutRows) {
  EXPECT_TRUE(rec.IsDefined());
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_EQ(rec.GetSize(), 12 + 7 + 8 + 4);
  EXPECT_TRUE(rec.Eof());
  EXPECT_EQ(rec.FindIndex("KHH"), 0);
  EXPECT_EQ(rec.FindIndex("RQ"), 3);
  // Names are matched with their case.
  EXPECT_EQ(rec.FindIndex("khh"), -1);
  EXPECT_EQ(rec.FindIndex(nullptr), -1);
  ASSERT_EQ(rec.Layout().fields.size(), 4u);
  EXPECT_EQ(rec.Layout().fields[2].decimals, 2);
}

TEST_F(RecordTest, CreateReplacesDefinitionAndRows) {
  AppendIds({"1", "2"});
  ASSERT_TRUE(rec.Create("ZJZH[C18],KHRQ[I]"));
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_EQ(rec.GetSize(), 22);
  EXPECT_EQ(rec.FindIndex("KHH"), -1);
  EXPECT_EQ(rec.FindIndex("KHRQ"), 1);
}

TEST_F(RecordTest, RefusedCreateLeavesRecordUndefined) {
  AppendIds({"1"});
  // Width 0 is refused, and the old definition goes with it: a failed Create does not fall back to
  // the fields or rows held before.
  EXPECT_FALSE(rec.Create("KHH[C0]"));
  EXPECT_NE(rec.GetLastError().find("width"), std::string::npos) << rec.GetLastError();
  EXPECT_FALSE(rec.IsDefined());
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_EQ(rec.GetSize(), 0);
  EXPECT_EQ(rec.FindIndex("KHH"), -1);
  EXPECT_FALSE(rec.Append(nullptr));
  EXPECT_FALSE(rec.GetLastError().empty());

  EXPECT_FALSE(rec.Create(nullptr));
  EXPECT_FALSE(rec.IsDefined());
}

TEST_F(RecordTest, ZapKeepsFieldsEmptyRemovesThem) {
  AppendIds({"1", "2"});
  rec.Zap();
  EXPECT_TRUE(rec.IsDefined());
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_TRUE(rec.Eof());
  ASSERT_TRUE(rec.Append(nullptr));
  EXPECT_EQ(rec.GetCount(), 1);

  rec.Empty();
  EXPECT_FALSE(rec.IsDefined());
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_EQ(rec.GetSize(), 0);
  EXPECT_TRUE(rec.Layout().fields.empty());
  EXPECT_FALSE(rec.Append(nullptr));
  ASSERT_TRUE(rec.Create("A[I]"));
  EXPECT_TRUE(rec.Append(nullptr));
}

TEST_F(RecordTest, AppendNullGivesEmptyCurrentRow) {
  AppendIds({"first"});
  ASSERT_TRUE(rec.Append(nullptr));
  EXPECT_EQ(rec.GetCurrent(), 1);
  EXPECT_FALSE(rec.Eof());
  EXPECT_EQ(rec.GetString("KHH"), "");
  EXPECT_EQ(rec.GetString("YE"), "0.00");
  EXPECT_EQ(rec.GetString("RQ"), "0");
  EXPECT_EQ(rec.GetLong("RQ"), 0);
  EXPECT_EQ(rec.GetDouble("YE"), 0.0);
}

TEST_F(RecordTest, AppendCopiesRowBytes) {
  AppendIds({"0101"});
  ASSERT_TRUE(rec.Set("XM", "Li"));
  ASSERT_TRUE(rec.Set("YE", 12.5));
  ASSERT_TRUE(rec.Set("RQ", 20240131));
  // Taken as a copy, zero bytes included, since the length is passed; the append then reads from
  // memory the record does not own.
  const std::string bytes(rec.RowData(0), static_cast<size_t>(rec.GetSize()));

  ASSERT_TRUE(rec.Append(bytes.data()));
  EXPECT_EQ(rec.GetCount(), 2);
  EXPECT_EQ(rec.GetCurrent(), 1);
  EXPECT_EQ(std::string(rec.RowData(1), bytes.size()), bytes);
  EXPECT_EQ(rec.GetString("KHH"), "0101");
  EXPECT_EQ(rec.GetString("XM"), "Li");
  EXPECT_EQ(rec.GetDouble("YE"), 12.5);
  EXPECT_EQ(rec.GetLong("RQ"), 20240131);
}

TEST_F(RecordTest, SetTextIntoEachFieldType) {
  AppendIds({""});
  ASSERT_TRUE(rec.Set("YE", "123.456"));
  EXPECT_DOUBLE_EQ(rec.GetDouble("YE"), 123.456);
  // Storage keeps the full double; the two decimals apply when it is read as text.
  EXPECT_EQ(rec.GetString("YE"), "123.46");
  ASSERT_TRUE(rec.Set("YE", " +12.5 "));
  EXPECT_EQ(rec.GetString("YE"), "12.50");
  ASSERT_TRUE(rec.Set("YE", "-0.5"));
  EXPECT_EQ(rec.GetString("YE"), "-0.50");
  ASSERT_TRUE(rec.Set("RQ", "20240131"));
  EXPECT_EQ(rec.GetLong("RQ"), 20240131);
  EXPECT_EQ(rec.GetString("RQ"), "20240131");
  ASSERT_TRUE(rec.Set("RQ", "-5"));
  EXPECT_EQ(rec.GetString("RQ"), "-5");
  // Empty text counts as zero in a numeric field and is not refused.
  ASSERT_TRUE(rec.Set("RQ", ""));
  EXPECT_EQ(rec.GetLong("RQ"), 0);
}

TEST_F(RecordTest, SetRefusesTextThatIsNotANumberOfTheField) {
  AppendIds({""});
  ASSERT_TRUE(rec.Set("YE", 7.25));
  ASSERT_TRUE(rec.Set("RQ", 9));
  // 1e999 overflows a double; nan is refused although the C library's number parsing accepts it.
  for (const char* bad : {"abc", "12abc", "1e999", "nan", "+"}) {
    EXPECT_FALSE(rec.Set("YE", bad)) << bad;
    EXPECT_FALSE(rec.GetLastError().empty());
  }
  // The integer field is 32 bits wide and takes no fraction; 2147483648 is one above its maximum.
  for (const char* bad : {"12.5", "99999999999", "2147483648", "x"}) EXPECT_FALSE(rec.Set("RQ", bad)) << bad;
  // Both fields still hold what they had before the refusals.
  EXPECT_EQ(rec.GetDouble("YE"), 7.25);
  EXPECT_EQ(rec.GetLong("RQ"), 9);
  EXPECT_TRUE(rec.Set("RQ", "2147483647"));
  EXPECT_TRUE(rec.Set("RQ", "-2147483648"));
  EXPECT_EQ(rec.GetLong("RQ"), -2147483648L);
}

TEST_F(RecordTest, NumbersIntoOtherFieldTypes) {
  AppendIds({""});
  ASSERT_TRUE(rec.Set("KHH", 12.5));
  EXPECT_EQ(rec.GetString("KHH"), "12.5");
  ASSERT_TRUE(rec.Set("KHH", -7L));
  EXPECT_EQ(rec.GetString("KHH"), "-7");
  ASSERT_TRUE(rec.Set("KHH", 1234567890123456L));  // cut to the width of 12
  EXPECT_EQ(rec.GetString("KHH"), "123456789012");

  // Conversion cuts towards zero, so -7.9 gives -7 and not -8; a value beyond 32 bits is refused
  // rather than cut.
  ASSERT_TRUE(rec.Set("RQ", 7.9));
  EXPECT_EQ(rec.GetLong("RQ"), 7);
  ASSERT_TRUE(rec.Set("RQ", -7.9));
  EXPECT_EQ(rec.GetLong("RQ"), -7);
  EXPECT_FALSE(rec.Set("RQ", 3e9));
  EXPECT_FALSE(rec.Set("RQ", 3000000000L));
  EXPECT_EQ(rec.GetLong("RQ"), -7);

  ASSERT_TRUE(rec.Set("YE", 42L));
  EXPECT_EQ(rec.GetString("YE"), "42.00");
  ASSERT_TRUE(rec.Set("YE", 12.99));
  EXPECT_EQ(rec.GetLong("YE"), 12);
  EXPECT_EQ(rec.GetDouble("RQ"), -7.0);
}

TEST_F(RecordTest, TextFieldReadAsNumber) {
  AppendIds({" 42 "});
  // Blanks around the number are ignored, GetLong drops a fraction, and text that is no number
  // reads as 0, whereas Set refuses such text for a numeric field.
  EXPECT_EQ(rec.GetLong("KHH"), 42);
  ASSERT_TRUE(rec.Set("KHH", "3.75"));
  EXPECT_EQ(rec.GetDouble("KHH"), 3.75);
  EXPECT_EQ(rec.GetLong("KHH"), 3);
  ASSERT_TRUE(rec.Set("KHH", "abc"));
  EXPECT_EQ(rec.GetLong("KHH"), 0);
  EXPECT_EQ(rec.GetDouble("KHH"), 0.0);
}

TEST_F(RecordTest, LargeRealFormatsWithItsDecimals) {
  ASSERT_TRUE(rec.Create("A[R30.4],B[R5.0]"));
  ASSERT_TRUE(rec.Append(nullptr));
  // 1e20 is exact as a double, so the printed digits carry no rounding error.
  ASSERT_TRUE(rec.Set("A", 1e20));
  EXPECT_EQ(rec.GetString("A"), "100000000000000000000.0000");
  ASSERT_TRUE(rec.Set("B", 2.5));
  EXPECT_EQ(rec.GetString("B"), "2");  // round half to even, as printf does
}

TEST_F(RecordTest, UnknownFieldGivesEmptyAndZero) {
  AppendIds({"1"});
  EXPECT_EQ(rec.GetString("NOPE"), "");
  EXPECT_EQ(rec.GetString(nullptr), "");
  EXPECT_EQ(rec.GetLong("NOPE"), 0);
  EXPECT_EQ(rec.GetDouble("NOPE"), 0.0);
  EXPECT_EQ(rec.GetStringAt(9), "");
  EXPECT_EQ(rec.GetStringAt(-1), "");
  EXPECT_FALSE(rec.Set("NOPE", "x"));
  EXPECT_NE(rec.GetLastError().find("NOPE"), std::string::npos) << rec.GetLastError();
  EXPECT_FALSE(rec.Set("NOPE", 1.0));
  EXPECT_FALSE(rec.Set("NOPE", 1L));
  EXPECT_FALSE(rec.Set("KHH", static_cast<const char*>(nullptr)));
}

TEST_F(RecordTest, RowArgumentSelectsRow) {
  AppendIds({"a", "b", "c"});
  ASSERT_TRUE(rec.Set("KHH", "B2", 1));
  ASSERT_TRUE(rec.Go(0));
  ASSERT_TRUE(rec.Set("RQ", 5));  // -1: the current row, now 0
  EXPECT_EQ(rec.GetLong("RQ", 0), 5);
  EXPECT_EQ(rec.GetLong("RQ", 2), 0);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "B2", "c"}));
  EXPECT_EQ(rec.GetStringAt(0, 1), "B2");
  EXPECT_EQ(rec.GetStringAt(3, -1), "5");

  EXPECT_FALSE(rec.Set("KHH", "x", 3));
  EXPECT_FALSE(rec.Set("KHH", "x", -2));
  EXPECT_EQ(rec.GetString("KHH", 3), "");
  EXPECT_EQ(rec.GetLong("RQ", 7), 0);
  EXPECT_EQ(rec.RowData(3), nullptr);
  EXPECT_EQ(rec.RowData(-1), nullptr);

  rec.Skip(5);  // past the end: -1 names no row
  EXPECT_FALSE(rec.Set("KHH", "x"));
  EXPECT_EQ(rec.GetString("KHH"), "");
}

TEST_F(RecordTest, GbkTextCutToFieldWidth) {
  AppendIds({""});
  // XM is 7 bytes: four double-byte characters are cut to three.
  const std::string name = "\x88\xD2\x86\xB4\x8F\xAA\x83\x7C";  // 堃喆彧億
  // A limit of 7 falls inside the fourth character, so 6 bytes stay and one is unused.
  ASSERT_TRUE(rec.Set("XM", name.c_str()));
  EXPECT_EQ(rec.GetString("XM"), name.substr(0, 6));
  // One ASCII byte shifts the pairs: 1 + 6 fills the field exactly.
  ASSERT_TRUE(rec.Set("XM", ("a" + name).c_str()));
  EXPECT_EQ(rec.GetString("XM"), "a" + name.substr(0, 6));
  // With two, the third character would need a seventh and an eighth byte, so 2 + 4 remain.
  ASSERT_TRUE(rec.Set("XM", ("ab" + name).c_str()));
  EXPECT_EQ(rec.GetString("XM"), "ab" + name.substr(0, 4));
  // A shorter text replaces a longer one completely.
  ASSERT_TRUE(rec.Set("XM", "z"));
  EXPECT_EQ(rec.GetString("XM"), "z");
}

TEST_F(RecordTest, CursorMoves) {
  AppendIds({"a", "b", "c"});
  rec.GoTop();
  EXPECT_EQ(rec.GetCurrent(), 0);
  std::vector<std::string> seen;
  // The usual walk: Skip advances the cursor until it equals GetCount(), where Eof turns true.
  for (; !rec.Eof(); rec.Skip()) seen.push_back(rec.GetString("KHH"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rec.GetCurrent(), 3);
  rec.Skip();
  EXPECT_EQ(rec.GetCurrent(), 3);  // stays at the end

  EXPECT_TRUE(rec.Go(2));
  EXPECT_EQ(rec.GetString("KHH"), "c");
  EXPECT_FALSE(rec.Go(3));
  EXPECT_FALSE(rec.Go(-1));
  EXPECT_EQ(rec.GetCurrent(), 2);  // a refused Go leaves the cursor
  // Backward steps stop at row 0.
  rec.Skip(-5);
  EXPECT_EQ(rec.GetCurrent(), 0);
  rec.Skip(2147483647);
  EXPECT_TRUE(rec.Eof());
}

TEST_F(RecordTest, DeleteMovesToFollowingRow) {
  AppendIds({"a", "b", "c", "d"});
  ASSERT_TRUE(rec.Go(1));
  ASSERT_TRUE(rec.Delete());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(rec.GetString("KHH"), "c");

  ASSERT_TRUE(rec.Go(2));
  // Deleting the last row leaves no following row, so the cursor is at the end and a further
  // Delete has nothing to act on.
  ASSERT_TRUE(rec.Delete());
  EXPECT_TRUE(rec.Eof());
  EXPECT_FALSE(rec.Delete());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c"}));

  rec.GoTop();
  ASSERT_TRUE(rec.Delete());
  ASSERT_TRUE(rec.Delete());
  EXPECT_EQ(rec.GetCount(), 0);
  EXPECT_TRUE(rec.Eof());
  EXPECT_FALSE(rec.Delete());
}

TEST_F(RecordTest, DeleteWhileWalking) {
  AppendIds({"keep1", "drop", "drop", "keep2", "drop"});
  // Delete already puts the next row under the cursor, so Skip runs on kept rows alone; skipping
  // after a delete would miss the second of two adjacent drops.
  for (rec.GoTop(); !rec.Eof();) {
    if (rec.GetString("KHH") == "drop") {
      ASSERT_TRUE(rec.Delete());
    } else {
      rec.Skip();
    }
  }
  EXPECT_EQ(Ids(), (std::vector<std::string>{"keep1", "keep2"}));
}

TEST_F(RecordTest, SumOverRange) {
  const double balances[] = {10.5, -2.25, 100, 0.75};
  for (double balance : balances) {
    ASSERT_TRUE(rec.Append(nullptr));
    ASSERT_TRUE(rec.Set("YE", balance));
    // The cast cuts the balances to 10, -2, 100 and 0, which is why field 3 adds up to 108 and not
    // 109.
    ASSERT_TRUE(rec.Set("RQ", static_cast<long>(balance)));
    ASSERT_TRUE(rec.Set("KHH", balance));
  }
  EXPECT_DOUBLE_EQ(rec.Sum(2), 109.0);
  // Both ends of the range are included: -2.25 + 100.
  EXPECT_DOUBLE_EQ(rec.Sum(2, 1, 2), 97.75);
  EXPECT_DOUBLE_EQ(rec.Sum(2, 3, 3), 0.75);
  EXPECT_DOUBLE_EQ(rec.Sum(3), 108.0);
  EXPECT_DOUBLE_EQ(rec.Sum(0), 109.0);  // text holding numbers
  EXPECT_EQ(rec.Sum(9), 0.0);
  // A reversed range, and one reaching row 4 when the last row is 3, both give 0 rather than a
  // partial sum.
  EXPECT_EQ(rec.Sum(2, 2, 1), 0.0);
  EXPECT_EQ(rec.Sum(2, 0, 4), 0.0);
  rec.Zap();
  EXPECT_EQ(rec.Sum(2), 0.0);
}

TEST(RecordGbk, ChineseFieldNames) {
  CMemRecord rec;
  // The record is given its names in GBK, so each literal is converted before it is used as a
  // definition, a name or a value.
  const std::string definition =
      movara::Utf8ToGbk("客户号[C12],客户姓名[C16],资金帐号[C14],银行帐号[C32],营业部[C4],上日余额[R14.2],处理结果[C255]");
  ASSERT_TRUE(rec.Create(definition.c_str())) << rec.GetLastError();
  // Six text fields take 333 bytes together and the real adds 8.
  EXPECT_EQ(rec.GetSize(), 341);
  const std::string result = movara::Utf8ToGbk("处理结果");
  const std::string balance = movara::Utf8ToGbk("上日余额");
  ASSERT_TRUE(rec.Append(nullptr));
  ASSERT_TRUE(rec.Set(result.c_str(), movara::Utf8ToGbk("生成成功").c_str()));
  ASSERT_TRUE(rec.Set(balance.c_str(), "1234.5"));
  EXPECT_EQ(movara::GbkToUtf8(rec.GetString(result.c_str())), "生成成功");
  EXPECT_EQ(rec.GetString(balance.c_str()), "1234.50");
  EXPECT_EQ(rec.FindIndex(result.c_str()), 6);
}

}  // namespace
