// The query button in both branch modes, against the real engine.

#include "tests/support/CandidateAccounts.h"
#include "PanelDriver.h"
#include "PanelFixture.h"

#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

namespace {

using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using Strings = std::vector<std::string>;

// Columns of the candidate list.
constexpr int kCustomer = 0, kName = 1, kAccount = 2, kBankAccount = 3, kBranch = 4, kBalance = 5, kResult = 6;

// The tests work the panel's controls through the driver and compare what the list shows with the
// accounts loaded by CandidateAccountsSql. The list is read back by dumping the control, so a
// record set changed without its list would be noticed.
class Query : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fixture.OpenFrame(), nullptr);
    panel = fixture.Panel();
    ASSERT_NE(panel, nullptr);
    // The driver holds on to the panel it is given, so it is built after the null check.
    driver = std::make_unique<PanelDriver>(PanelDriver{*panel});
  }
  // Runs a query and returns the list's accounts with their bank accounts.
  Strings Run(int modeButton, const std::string& branches, const Strings& oldBanks, const std::string& currency = "RMB") {
    // The mode comes first because changing it empties the list. Each call therefore reports two
    // candidate counts: the 0 from the mode button, then the result of the query.
    driver->Click(modeButton);
    driver->Text(panel::kBranchTree, branches);
    driver->Tick(panel::kOldBank, oldBanks);
    driver->Pick(panel::kCurrency, currency);
    driver->Click(panel::kQuery);
    Strings rows;
    // Account and bank account are joined by a blank, so an account without a bank account ends in
    // one, as in "000100000002 ". The at() calls throw if a row has too few columns.
    for (const auto& row : driver->Dump(panel::kCandidateList).rows) rows.push_back(row.at(kAccount) + " " + row.at(kBankAccount));
    // Sorting makes the comparison independent of the list's order, so tests based on Run say
    // nothing about that order.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Reverse destruction lets the driver go before the fixture whose panel it refers to.
  PanelFixture fixture{"0101,0102", CandidateAccountsSql()};
  CMigrationDlg* panel = nullptr;
  std::unique_ptr<PanelDriver> driver;
};

TEST_F(Query, TransferModeListsEachArrangementWithASelectedBank) {
  // One account gives two rows here because it has an arrangement with each of the two banks. With
  // GSYH alone it would give one.
  EXPECT_EQ(Run(panel::kModeTransfer, "0101,0102", {"GSYH", "JSYH"}),
            (Strings{"000100000001 6222000011112222", "000100000001 6227000033334444"}));
  EXPECT_TRUE(fixture.prompter.Messages().empty());
  // Run returns two columns in sorted form, so the list is dumped again to see the others.
  const auto rows = driver->Dump(panel::kCandidateList).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][kCustomer], "10000001");
  EXPECT_EQ(rows[0][kName], "张億");
  EXPECT_EQ(rows[0][kBranch], "0101");
  EXPECT_EQ(rows[0][kBalance], "1234.50");
  EXPECT_EQ(rows[0][kResult], "");
}

// Each query, whether it lists rows or is refused after emptying the list,
// and each change of mode tell the status bar how many candidates there are.
TEST_F(Query, TheStatusBarHearsTheCandidateCountAfterEachQueryAndModeChange) {
  EXPECT_EQ(fixture.prompter.CandidateCounts(), (std::vector<long>{0})) << "the panel opens empty";
  // Without old banks this mode gives one row per account, hence four. Transfer mode below gives
  // two, one for each arrangement of the same account.
  ASSERT_EQ(Run(panel::kModeAll, "0101,0102", {}).size(), 4u);
  EXPECT_EQ(Run(panel::kModeTransfer, "0101", {"GSYH", "JSYH"}).size(), 2u);
  driver->Text(panel::kBranchTree, "");
  driver->Click(panel::kQuery);  // refused: no branch
  EXPECT_EQ(fixture.prompter.Balloons().size(), 1u);
  EXPECT_EQ(fixture.prompter.CandidateCounts(), (std::vector<long>{0, 0, 4, 0, 2, 0}))
      << "open, mode, query, mode, query, refused query";
}

// The candidates fill while the answer streams: an answer that breaks off
// after some of its rows leaves none of them, so that a part of the
// branches is never taken for the whole.
TEST_F(Query, AnAnswerBrokenOffAfterSomeRowsLeavesNoCandidate) {
  ASSERT_EQ(Run(panel::kModeAll, "0101,0102", {}).size(), 4u);
  // The counter runs on from the query above, so the rows of the broken answer are found as a
  // difference.
  const long received = fixture.backend.RowsReceived();
  // The argument is not a number of rows: with 1, all four rows still arrive before the connection
  // breaks.
  fixture.backend.BreakNextAnswerAfter(1);
  fixture.prompter.QueueAnswer(movara::ui::kIdOk);
  // The inputs are still those of the first query, so a complete answer would have listed the same
  // four rows again.
  driver->Click(panel::kQuery);
  EXPECT_EQ(fixture.backend.RowsReceived() - received, 4) << "the rows came before the break";
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
  EXPECT_TRUE(driver->Dump(panel::kCandidateList).rows.empty());
  ASSERT_EQ(fixture.prompter.Messages().size(), 1u);
  EXPECT_EQ(fixture.prompter.Messages()[0].text, "connection lost");
  EXPECT_EQ(fixture.prompter.Messages()[0].style, 16u);
  EXPECT_EQ(fixture.prompter.CandidateCounts().back(), 0);
}

TEST_F(Query, AllCustomersModeListsAccountsWithoutArrangementWithAnEmptyBankAccount) {
  // 0008's arrangement is in USD; 0009 is closed in RMB.
  EXPECT_EQ(Run(panel::kModeAll, "0101,0102", {"GSYH"}),
            (Strings{"000100000001 6222000011112222", "000100000002 ", "000100000007 ", "000100000008 "}));
}

TEST_F(Query, AllCustomersModeWithoutOldBanksListsEveryAccountWithoutBankAccount) {
  // Even account 0001, which has arrangements, shows no bank account when no bank is ticked.
  EXPECT_EQ(Run(panel::kModeAll, "0101,0102", {}),
            (Strings{"000100000001 ", "000100000002 ", "000100000007 ", "000100000008 "}));
  EXPECT_TRUE(fixture.prompter.Balloons().empty());
  // An empty choice of banks must drop the condition altogether, since standard SQL has no empty
  // IN list.
  EXPECT_EQ(BuildCandidateStatement(2, "0101", "", "RMB").find("IN ()"), std::string::npos);
}

TEST_F(Query, BlanksAndEmptyItemsInTheBranchTextAreIgnored) {
  // The text splits into 0101, a blank item, 0102 and an empty item. Trimming and dropping the
  // empty ones leaves the two codes that the plain text gives.
  EXPECT_EQ(Run(panel::kModeAll, " 0101, ,0102 ,", {"GSYH"}), Run(panel::kModeAll, "0101,0102", {"GSYH"}));
  EXPECT_EQ(SqlCodeList(" 0101, ,0102 ,"), "'0101','0102'");
}

TEST_F(Query, AQuoteInABranchStaysInsideItsLiteral) {
  // Inside an SQL literal a doubled quote stands for one quote. The whole input thus remains a
  // single code and cannot add a condition to the statement.
  EXPECT_EQ(SqlCodeList("0101' OR '1'='1"), "'0101'' OR ''1''=''1'");
}

TEST_F(Query, ATypedBranchOutsideThePermittedOnesIsRefusedBeforeAnyStatement) {
  const struct {
    const char* text;
    const char* refused;
  } cases[] = {
      {"0201", "0201"},
      {"0101, 0201,0102", "0201"},
      {"0100", "0100"},  // the branches' parent is not one of them
      {"0101' OR '1'='1", "0101' OR '1'='1"},
  };
  // Messages and requests pile up over the cases, so each case compares with the numbers taken
  // just before it. In the second case one forbidden branch between two permitted ones refuses the
  // whole query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t shown = fixture.prompter.Messages().size();
    const int requests = fixture.backend.Requests();
    EXPECT_EQ(Run(panel::kModeAll, c.text, {"GSYH"}), Strings{});
    EXPECT_EQ(fixture.backend.Requests(), requests) << "no statement was sent";
    ASSERT_EQ(fixture.prompter.Messages().size(), shown + 1);
    EXPECT_EQ(GbkToUtf8(fixture.prompter.Messages().back().text),
              std::string("营业部:") + c.refused + "不在您的操作权限范围内,禁止操作");
    EXPECT_EQ(fixture.prompter.Messages().back().style, 16u);
  }
  // The check trims and skips empty items as the statement does, and the order of the branches
  // does not matter.
  EXPECT_TRUE(panel->CheckBranchesPermitted(" 0102 ,0101,"));
}

TEST_F(Query, AnotherCurrencyListsOnlyItsAccounts) {
  // The USD rows are listed once USD is selected, and only then; 0008 is
  // listed with its USD arrangement, not with its RMB row.
  EXPECT_EQ(Run(panel::kModeTransfer, "0101", {"GSYH"}, "USD"),
            (Strings{"000100000004 2", "000100000008 6222000088880000"}));
  // Account 0009 is closed in RMB but appears here, so the state that counts is that of the row in
  // the selected currency.
  EXPECT_EQ(Run(panel::kModeAll, "0101", {}, "USD"), (Strings{"000100000004 ", "000100000008 ", "000100000009 "}));
}

TEST_F(Query, ResultsOfAnEarlierExportAreGoneAfterAQuery) {
  Run(panel::kModeTransfer, "0101", {"GSYH"});
  ASSERT_EQ(panel->m_recCandidate.GetCount(), 1);
  // The result is written by hand to stand for an earlier export. Repeating the query with
  // unchanged inputs must rebuild the row with an empty result.
  panel->m_recCandidate.Set(Utf8ToGbk("处理结果").c_str(), Utf8ToGbk("生成成功").c_str(), 0);
  driver->Click(panel::kQuery);
  EXPECT_EQ(driver->Column(kResult), (Strings{""}));
}

// One refused query: the inputs that lead to it and the balloon expected. The name also ends the
// test's name, so it must be unique and made of letters, digits or underscores. Title and text are
// UTF-8 and are compared after conversion.
struct Refused {
  const char* name;
  int mode;
  const char* branches;
  Strings oldBanks;
  int control;
  const char* title;
  const char* text;
};

// Names the case in test listings.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class QueryRefusal : public Query, public testing::WithParamInterface<Refused> {};

TEST_P(QueryRefusal, PointsAtTheMissingInputAndLeavesTheCandidatesEmpty) {
  const Refused& r = GetParam();
  // A query that succeeds comes first, to show that rows can be listed and that the later refusal
  // is due to the inputs of the case.
  Run(panel::kModeTransfer, "0101", {"GSYH"});
  ASSERT_GT(panel->m_recCandidate.GetCount(), 0);
  driver->Click(r.mode);
  // The mode button has already emptied the record set, so a row is put back directly. Without it
  // the test could not tell whether the refused query clears anything.
  panel->m_recCandidate.Append(nullptr, true);  // rows left from before must go too
  driver->Text(panel::kBranchTree, r.branches);
  driver->Tick(panel::kOldBank, r.oldBanks);
  driver->Click(panel::kQuery);
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
  EXPECT_TRUE(driver->Dump(panel::kCandidateList).rows.empty()) << "the list follows its record set";
  ASSERT_EQ(fixture.prompter.Balloons().size(), 1u);
  EXPECT_EQ(fixture.prompter.Balloons()[0].control, r.control);
  EXPECT_EQ(GbkToUtf8(fixture.prompter.Balloons()[0].title), r.title);
  EXPECT_EQ(GbkToUtf8(fixture.prompter.Balloons()[0].text), r.text);
  EXPECT_TRUE(fixture.prompter.Messages().empty());
}

// A text of blanks and commas holds no branch and counts as none. The missing bank is refused in
// transfer mode alone; the mode for all customers accepts an empty choice, as the tests above
// show.
INSTANTIATE_TEST_SUITE_P(
    EachTest, QueryRefusal,
    testing::Values(
        Refused{"NoBranch", panel::kModeTransfer, "", {"GSYH"}, panel::kBranchTree, "尚未选择营业部范围", "请选择营业部范围"},
        Refused{"OnlyBlanksForBranches", panel::kModeAll, " , ", {}, panel::kBranchTree, "尚未选择营业部范围",
                "请选择营业部范围"},
        Refused{"NoOldBankInTransferMode", panel::kModeTransfer, "0101", {}, panel::kOldBank, "尚未选择原银证转帐银行代码",
                "请选择原银证转帐银行代码"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
