// What holds for every line of each layout, whatever the values: the number
// of fields, the ICBC widths, the line ends; and the helpers around the
// layouts (the customer lookup, the funds file's path).

#include "bankfile/Boc.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/Ccb.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/Hundsun.h"
#include "bankfile/Icbc.h"
#include "bankfile/CustomerDetails.h"
#include "bankfile/Layout.h"
#include "platform/text/Split.h"

#include <gtest/gtest.h>

using namespace bankfile;

namespace {

constexpr char kCustomerColumns[] =
    "KHH[C12],KHXM[C40],YYB[C10],JGBZ[I],ZJLB[I],ZJBH[C40],DZ[C80],YZBM[C10],DH[C30],CZ[C30],MOBILE[C20],"
    "EMAIL[C80],KHRQ[I],GJDM[C10],XB[I]";

// One candidate and its customer whose every text is long and holds "|",
// CR, LF and characters whose trail byte is "|" (億).
class HostileRow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(candidates.Create(candidate::kDefinition));
    ASSERT_TRUE(customers.Create(kCustomerColumns));
    ASSERT_TRUE(nationalities.Create("GJBM1[C3],GJBM2[C3],GJMC[C40]"));
    ASSERT_TRUE(PrepareNationalityTable(nationalities));
    const std::string hostile =
        "|億\r\n億|" + std::string(40, '|') + "億億億億億億億億億億億億億億億億億億億億億億億億億億億億億億億億億億";
    candidates.Append(nullptr);
    customers.Append(nullptr);
    for (const auto& field : candidates.Layout().fields) candidates.Set(field.name.c_str(), hostile.c_str());
    for (const auto& field : customers.Layout().fields) customers.Set(field.name.c_str(), hostile.c_str());
    candidates.Set(candidate::kBalance, 999999999999.99);  // the widest R14.2 holds
  }
  CMemRecord candidates;
  CMemRecord customers;
  CMemRecord nationalities;
};

// Fields separated by "|" characters of their own, and no line end inside.
size_t FieldCount(const std::string& line) {
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(line.back(), '|');
  std::vector<std::string> pieces;
  SplitStrByChar(line, pieces, '|');
  return pieces.size() - 1;
}

TEST_F(HostileRow, EveryLayoutKeepsItsFieldCount) {
  const HundsunLines hundsun(candidates, customers, nationalities, "|B|", "|");
  EXPECT_EQ(FieldCount(hundsun.MainLine(0, 0)), 23u);
  EXPECT_EQ(FieldCount(hundsun.FundsLine(0, 0)), 12u);
  EXPECT_EQ(FieldCount(BocLines(candidates, customers, "0|1").Line(0, 0)), 9u);

  CcbStaging staging(candidates, customers, nationalities, "A|B");
  ASSERT_TRUE(staging.Append(0, 0));
  EXPECT_EQ(FieldCount(staging.HeaderLine()), 3u);
  EXPECT_EQ(FieldCount(staging.DetailLine(0)), 30u);

  IcbcOutput output(candidates, customers, "|2345678", "0|1");
  ASSERT_TRUE(output.Append(0, 0, "62|22"));
  EXPECT_EQ(FieldCount(output.Line(0)), 18u);
}

// The separator positions of the ICBC line, counted from 1.
constexpr size_t kIcbcSeparators[] = {2,   11,  22,  53,  55,  116, 120, 140, 155,
                                      157, 159, 180, 241, 248, 269, 281, 312, 314};

void ExpectIcbcShape(const std::string& line) {
  ASSERT_EQ(line.size(), kIcbcLineBytes);
  for (size_t position : kIcbcSeparators) EXPECT_EQ(line[position - 1], '|') << position;
}

TEST_F(HostileRow, IcbcLineIsAlways314Bytes) {
  CMemRecord empty;
  ASSERT_TRUE(empty.Create(candidate::kDefinition));
  ASSERT_TRUE(empty.Append(nullptr));
  IcbcOutput output(candidates, customers, "|2345678", "0|1");
  ASSERT_TRUE(output.Append(0, 0, "62|22"));
  IcbcOutput blank(empty, empty, "", "");  // no customer column at all: every field empty
  ASSERT_TRUE(blank.Append(0, 0, ""));
  candidates.Set(candidate::kBalance, -1e300);  // far wider than the field: cut, the line keeps its shape
  ASSERT_TRUE(output.Append(0, 0, ""));
  for (const std::string& line : {output.Line(0), output.Line(1), blank.Line(0)}) {
    SCOPED_TRACE(line);
    ExpectIcbcShape(line);
  }
  EXPECT_EQ(output.Line(0).substr(140, 14), "99999999999999");
  EXPECT_EQ(blank.Line(0).substr(140, 14), "             0");
}

TEST_F(HostileRow, IcbcAccountFlagsFollowTheBankAccount) {
  IcbcOutput output(candidates, customers, "1234", "001");
  ASSERT_TRUE(output.Append(0, 0, ""));
  ASSERT_TRUE(output.Append(0, 0, "6222000011112222"));
  const std::string without = output.Line(0);
  const std::string with = output.Line(1);
  EXPECT_EQ(without.substr(0, 1) + without.substr(312, 1), "11");
  EXPECT_EQ(without.substr(120, 19), std::string(19, ' '));
  EXPECT_EQ(with.substr(0, 1) + with.substr(312, 1), "00");
  EXPECT_EQ(with.substr(120, 19), "6222000011112222   ");
}

// The output keeps what the record sets hold: each column at its width, a
// character that would straddle it left out.
TEST_F(HostileRow, IcbcOutputRowsCutAtCharacterBoundaries) {
  customers.Set("KHXM", "A王王王王王王王王王王王王王王王王");  // 33 bytes
  IcbcOutput output(candidates, customers, "1234", "001");
  ASSERT_TRUE(output.Append(0, 0, ""));
  EXPECT_EQ(output.Rows().GetString("KHXM", 0), "A王王王王王王王王王王王王王王王");
  EXPECT_EQ(output.Line(0).substr(55, 60), "A王王王王王王王王王王王王王王王" + std::string(29, ' '));
}

TEST_F(HostileRow, CcbHeaderWithoutCustomers) {
  const CcbStaging staging(candidates, customers, nationalities, "CNY");
  EXPECT_EQ(staging.HeaderLine(), "0|0|CNY|");
}

// A table of fields bound once: columns the record sets lack read as empty.
TEST_F(HostileRow, BoundLineReadsEachFieldFromItsRow) {
  candidates.Set(candidate::kFundAccount, "A1");
  customers.Set("KHXM", "NAME");
  constexpr LineField kFields[] = {
      {Text, From::Candidate, candidate::kFundAccount},
      {Text, From::Customer, "KHXM", 6},
      {Text, From::Customer, "NOSUCH"},
      {Decimal, From::Candidate, candidate::kBalance},
      {},
      {Literal, From::Nothing, "7"},
      {Text, From::Candidate, candidate::kFundAccount, 4, Align::Right},
  };
  LineContext context;
  context.candidates = &candidates;
  context.customers = &customers;
  EXPECT_EQ(BoundLine(kFields, context).Build(0, 0), "A1|NAME  ||999999999999||7|  A1|");
}

TEST(Layouts, FundsFileBesideTheMainFile) {
  EXPECT_EQ(HundsunFundsPath("/out/a.txt"), "/out/CGZJ.DAT");
  EXPECT_EQ(HundsunFundsPath("/a.txt"), "/CGZJ.DAT");
  EXPECT_EQ(HundsunFundsPath("a.txt"), "CGZJ.DAT");
  EXPECT_EQ(HundsunFundsPath("out/sub/main"), "out/sub/CGZJ.DAT");
  EXPECT_EQ(HundsunFundsPath("/out/a\\b.txt"), "/out/CGZJ.DAT");
}

TEST(Layouts, MainFileNamedLikeTheFundsFile) {
  for (const char* path : {"CGZJ.DAT", "/out/cgzj.dat", "out/CgZj.DaT"}) EXPECT_TRUE(IsHundsunFundsName(path)) << path;
  for (const char* path : {"", "/out/", "CGZJ.DAT.txt", "/CGZJ.DAT/a.txt", "XCGZJ.DAT", "CGZJ.DA", "CGZJ DAT"}) {
    EXPECT_FALSE(IsHundsunFundsName(path)) << path;
  }
}

// Rows indexed a package at a time, as the fetch adds them.
TEST(Layouts, CustomerLookupOfRowsAddedManyAtATime) {
  CMemRecord customers;
  ASSERT_TRUE(customers.Create("KHH[C12],KHXM[C16]"));
  CustomerIndex index;
  ASSERT_TRUE(index.Bind(customers));
  constexpr int kRows = 3000;
  for (int first = 0; first < kRows; first += 250) {
    for (int row = first; row < first + 250; ++row) {
      customers.Append(nullptr);
      customers.Set("KHH", ("K" + std::to_string(row % 2000)).c_str());  // 2000 and on repeat 0 and on
    }
    index.Add(first, 250);
  }
  for (int row = 0; row < 2000; row += 3) ASSERT_EQ(index.Find("K" + std::to_string(row)), row) << row;
  EXPECT_LT(index.Find("K2000"), 0);
}

TEST(Layouts, CustomerLookupFindsTheFirstOfEqualNumbersInTheOrderTheyCame) {
  CMemRecord customers;
  ASSERT_TRUE(customers.Create("KHH[C12],KHXM[C16]"));
  CustomerIndex index;
  ASSERT_TRUE(index.Bind(customers));
  const auto add = [&](const std::string& number, const std::string& name) {
    customers.Append(nullptr);
    customers.Set("KHH", number.c_str());
    customers.Set("KHXM", name.c_str());
    index.Add(customers.GetCount() - 1);
  };
  for (const auto& [number, name] : {std::pair{"C3", "third"}, {"C1", "first"}, {"C2", "second"}, {"C1", "again"}})
    add(number, name);
  // Enough rows for the index to grow several times over.
  for (int i = 0; i < 5000; ++i) add("N" + std::to_string(i), "n" + std::to_string(i));

  EXPECT_EQ(customers.GetString("KHXM", index.Find("C1")), "first");
  EXPECT_EQ(index.Find("C3"), 0) << "the rows stay in the order they came";
  EXPECT_EQ(index.Find("C2"), 2);
  for (int i = 0; i < 5000; i += 7) ASSERT_EQ(index.Find("N" + std::to_string(i)), 4 + i) << i;
  for (const char* missing : {"C4", "", "C", "C1 ", "C1000000000000", "N5000"}) EXPECT_LT(index.Find(missing), 0) << missing;

  // Found one after the other, as a pass over candidates in the details'
  // order finds them; the row after the last found is a repeat of C1 and
  // must not be taken for it.
  EXPECT_EQ(index.Find("C2"), 2);
  EXPECT_EQ(index.Find("C1"), 1);
  EXPECT_EQ(index.Find("N0"), 4);
  EXPECT_EQ(index.Find("N1"), 5);

  CMemRecord nameless;
  ASSERT_TRUE(nameless.Create("KHXM[C16]"));
  nameless.Append(nullptr);
  CustomerIndex none;
  EXPECT_FALSE(none.Bind(nameless));
  none.Add(0);
  EXPECT_LT(none.Find(""), 0);
  EXPECT_LT(CustomerIndex().Find("C1"), 0) << "unbound";
}

}  // namespace
