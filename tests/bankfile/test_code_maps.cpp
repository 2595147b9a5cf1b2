// The codes each layout writes: identity-document types, currencies,
// nationalities.

#include "bankfile/CodeMaps.h"

#include <gtest/gtest.h>

using namespace bankfile;

namespace {

// One layout's mapping function with its expected answers. The position in `codes` is the type
// number, so "0133301" says that type 2 gives '3' and type 6 gives '1'.
struct IdTypeMap {
  const char* bank;
  char (*map)(long);
  std::string codes;  // the codes of 0, 1, 2, ... in order
  char otherwise;
};

class IdTypes : public testing::TestWithParam<IdTypeMap> {};

TEST_P(IdTypes, EachCodeAndTheCatchAll) {
  const IdTypeMap& m = GetParam();
  for (size_t type = 0; type < m.codes.size(); ++type) EXPECT_EQ(m.map(static_cast<long>(type)), m.codes[type]) << type;
  // The first number past the table catches an off-by-one at its end. The negative and the extreme
  // 32-bit values check that the argument is not used as an index without a range check.
  for (long outside : {static_cast<long>(m.codes.size()), 15L, 99L, -1L, -2147483648L, 2147483647L}) {
    EXPECT_EQ(m.map(outside), m.otherwise) << outside;
  }
}

// The first map knows seven types and the other three know fifteen, so 15 lies outside all four.
// Several types may share a code, and a known type may even give the same letter as the other
// layouts' catch-all, as X does here.
INSTANTIATE_TEST_SUITE_P(CodeMaps, IdTypes,
                         testing::Values(IdTypeMap{"Icbc", IcbcIdType, "0133301", '2'},
                                         IdTypeMap{"Hundsun", HundsunIdType, "132BC4D89888J88", 'X'},
                                         IdTypeMap{"Ccb", CcbIdType, "AJBEGFIPRXXXXXX", 'Z'},
                                         IdTypeMap{"Boc", BocIdType, "463334611111111", '7'}),
                         [](const testing::TestParamInfo<IdTypeMap>& info) { return std::string(info.param.bank); });

struct CurrencyCase {
  const char* code;
  const char* icbc;  // null: refused
  const char* hundsun;
  const char* boc;
  const char* ccb;
};

// Three of the layouts refuse a currency they do not know, while CcbCurrency translates RMB to CNY
// and passes other texts through. Codes are case-sensitive: "rmb" is refused by the three and
// stays "rmb" in the fourth.
TEST(CodeMaps, CurrenciesOfEachLayout) {
  const CurrencyCase cases[] = {
      {"RMB", "001", "0", "001", "CNY"},         {"HKD", "013", "2", "013", "HKD"},
      {"USD", "014", "1", "014", "USD"},         {"EUR", nullptr, nullptr, nullptr, "EUR"},
      {"rmb", nullptr, nullptr, nullptr, "rmb"}, {"", nullptr, nullptr, nullptr, ""},
  };
  // Both lambdas turn a refusal into the same visible text, so a null pointer is never compared as
  // a string and a failure message stays readable.
  const auto text = [](std::optional<std::string_view> code) { return code ? std::string(*code) : "(refused)"; };
  const auto expected = [](const char* code) { return code ? std::string(code) : "(refused)"; };
  for (const CurrencyCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(text(IcbcCurrency(c.code)), expected(c.icbc));
    EXPECT_EQ(text(HundsunCurrency(c.code)), expected(c.hundsun));
    EXPECT_EQ(text(BocCurrency(c.code)), expected(c.boc));
    EXPECT_EQ(CcbCurrency(c.code), c.ccb);
  }
}

// Supplies a small dictionary whose rows are deliberately unsorted; each test calls
// PrepareNationalityTable before it looks anything up.
class Nationalities : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table.Create("GJBM1[C3],GJBM2[C3],GJMC[C40]"));
    // In no particular order, as a dictionary may deliver them.
    for (const auto& [ours, banks] : {std::pair{"840", "USA"}, {"156", "CHN"}, {"392", "JPN"}, {"HK", ""}}) {
      table.Append(nullptr);
      table.Set("GJBM1", ours);
      table.Set("GJBM2", banks);
    }
  }
  CMemRecord table;
};

// A missing row and a row with an empty bank code differ: AUS falls back to CHN, but HK gives the
// empty text. "8400" must not be cut to the three characters of the column, or it would find 840
// and return USA.
TEST_F(Nationalities, MappedThroughTheTableAndChnWithoutARow) {
  ASSERT_TRUE(PrepareNationalityTable(table));
  EXPECT_EQ(NationalityCode(table, "840"), "USA");
  EXPECT_EQ(NationalityCode(table, "392"), "JPN");
  EXPECT_EQ(NationalityCode(table, "156"), "CHN");
  EXPECT_EQ(NationalityCode(table, "HK"), "");  // a row without a bank code
  EXPECT_EQ(NationalityCode(table, "AUS"), "CHN");
  EXPECT_EQ(NationalityCode(table, ""), "CHN");
  EXPECT_EQ(NationalityCode(table, "8400"), "CHN");
}

TEST_F(Nationalities, EmptyTableGivesChn) {
  // Zap takes the rows but leaves the columns, so preparing still succeeds.
  table.Zap();
  ASSERT_TRUE(PrepareNationalityTable(table));
  EXPECT_EQ(NationalityCode(table, "840"), "CHN");
}

TEST(CodeMaps, NationalityTableWithoutItsColumnsIsRefused) {
  CMemRecord table;
  // Each column is left out in turn: first GJBM2, the code returned, then GJBM1, the code searched
  // for.
  ASSERT_TRUE(table.Create("GJBM1[C3],GJMC[C40]"));
  EXPECT_FALSE(PrepareNationalityTable(table));
  ASSERT_TRUE(table.Create("DM[C3],GJBM2[C3]"));
  EXPECT_FALSE(PrepareNationalityTable(table));
}

}  // namespace
