// Single-customer mode: the four tests before an add, the bank-account
// lookup, the sort order and deleting.

#include "tests/support/CandidateAccounts.h"
#include "PanelDriver.h"
#include "PanelFixture.h"

#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "tests/support/StoreAccess.h"

#include <gtest/gtest.h>

namespace {

using movara::GbkToUtf8;
using Strings = std::vector<std::string>;

constexpr int kAccount = 2, kBankAccount = 3, kBalance = 5;

// No mode button is pressed in the set-up, so the tests run in the mode in which the panel opens.
// RMB is selected beforehand; a test that needs USD switches to it itself.
class SingleCustomer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fixture.OpenFrame(), nullptr);
    panel = fixture.Panel();
    ASSERT_NE(panel, nullptr);
    driver = std::make_unique<PanelDriver>(PanelDriver{*panel});
    driver->Pick(panel::kCurrency, "RMB");
  }
  // Converts the messages shown since the fixture was made from GBK to UTF-8, so they compare
  // directly with the literals. The list is never reset, so a later check sees the earlier
  // messages too.
  Strings Messages() {
    Strings texts;
    for (const auto& message : fixture.prompter.Messages()) texts.push_back(GbkToUtf8(message.text));
    return texts;
  }

  PanelFixture fixture{"0101,0102", CandidateAccountsSql()};
  CMigrationDlg* panel = nullptr;
  std::unique_ptr<PanelDriver> driver;
};

TEST_F(SingleCustomer, AccountsAddedInAnyOrderAreListedByFundAccount) {
  driver->Tick(panel::kOldBank, {"GSYH"});
  // The accounts are entered in descending order, so a list that merely appended them would fail
  // the check below.
  for (const char* account : {"000100000007", "000100000002", "000100000001"}) driver->EnterAccount(account);
  // The text after << is evaluated when the check fails, and then there is at least one message to
  // index.
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000001", "000100000002", "000100000007"}));
  // An account with no arrangement at the ticked bank is still added, with its bank account left
  // empty.
  EXPECT_EQ(driver->Column(kBankAccount), (Strings{"6222000011112222", "", ""}));
  EXPECT_EQ(driver->Column(kBalance), (Strings{"1234.50", "10.00", "7.25"}));
}

TEST_F(SingleCustomer, TwoTickedArrangementsGiveTheLastAnswerRowsBankAccount) {
  driver->Tick(panel::kOldBank, {"GSYH", "JSYH"});
  driver->EnterAccount("000100000001");
  // The lookup answers with two rows for the one candidate. Each overwrites the bank account of
  // the row before, so the list keeps a single line with the last value.
  EXPECT_EQ(driver->Column(kBankAccount), (Strings{"6227000033334444"}));
}

TEST_F(SingleCustomer, WithoutOldBanksTheBankAccountStaysEmpty) {
  driver->EnterAccount("000100000001");
  EXPECT_EQ(driver->Column(kBankAccount), (Strings{""}));
}

TEST_F(SingleCustomer, AnAccountAddedTwiceIsRefusedUntilItsRowIsDeleted) {
  driver->EnterAccount("000100000002");
  driver->EnterAccount("000100000001");
  // The second entry of this account is refused and adds no line.
  driver->EnterAccount("000100000001");
  EXPECT_EQ(Messages(), (Strings{"资金帐号:000100000001已经添加,禁止重复添加"}));
  EXPECT_EQ(fixture.prompter.Messages()[0].style, 16u);
  // Row 0 is account 0001, although it was entered second, because the list is sorted by account.
  driver->SelectRow(0);
  driver->Click(panel::kDelete);
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000002"}));
  driver->EnterAccount("000100000001");
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000001", "000100000002"}));
  // The count is still 1: deleting the row also lifts the ban on adding its account, so the last
  // entry raised no message.
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(SingleCustomer, AnotherCurrencyIsRefused) {
  driver->EnterAccount("000100000004");
  // Account 0004 exists in USD alone, so with RMB selected there is no row to take.
  EXPECT_EQ(Messages(), (Strings{"资金帐号:000100000004的币种不是RMB,禁止添加"}));
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
}

TEST_F(SingleCustomer, AnAccountInTwoCurrenciesIsAddedWithTheRowOfTheSelectedCurrency) {
  driver->Tick(panel::kOldBank, {"GSYH"});
  driver->EnterAccount("000100000008");
  // The account has 80.00 in RMB and 8.50 in USD. The selected currency decides both the balance
  // and which arrangement may supply the bank account.
  EXPECT_EQ(driver->Column(kBalance), (Strings{"80.00"}));
  EXPECT_EQ(driver->Column(kBankAccount), (Strings{""})) << "its arrangement is in USD";
  // The line has to go first, since an account already listed is refused.
  driver->SelectRow(0);
  driver->Click(panel::kDelete);

  driver->Pick(panel::kCurrency, "USD");
  driver->EnterAccount("000100000008");
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000008"}));
  EXPECT_EQ(driver->Column(kBalance), (Strings{"8.50"}));
  EXPECT_EQ(driver->Column(kBankAccount), (Strings{"6222000088880000"}));
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

TEST_F(SingleCustomer, AClosedAccountIsRefusedBeforeItsDepositoryBankIsAsked) {
  // Requests made while the panel opened are already counted, so the check below works with a
  // difference.
  const int requests = fixture.backend.Requests();
  driver->EnterAccount("000100000003");
  driver->EnterAccount("000100000009");  // closed in RMB, open in USD
  EXPECT_EQ(Messages(), (Strings{"资金帐号:000100000003已销户,禁止添加", "资金帐号:000100000009已销户,禁止添加"}));
  EXPECT_EQ(fixture.prompter.Messages()[0].style, 16u);
  // One request for each of the two accounts: the refusal comes from the account check, and the
  // question for the depository bank is never sent.
  EXPECT_EQ(fixture.backend.Requests(), requests + 2) << "the account checks only";
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);

  // The same account passes once USD is selected, so being closed is judged per currency and not
  // for the account as a whole.
  driver->Pick(panel::kCurrency, "USD");
  driver->EnterAccount("000100000009");
  EXPECT_EQ(driver->Column(kBalance), (Strings{"9.50"}));
}

// The row added becomes the current one, selected, wherever it sorts:
// "删除" removes it at once. After a delete no line is selected and a
// second press removes nothing. Each change tells the status bar the count.
TEST_F(SingleCustomer, TheAddedRowIsSelectedAndDeleteRemovesTheSelectedLineOnly) {
  driver->EnterAccount("000100000008");
  driver->EnterAccount("000100000007");
  auto list = driver->Dump(panel::kCandidateList);
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.selectedRow, 0) << "000100000007 sorts first";
  EXPECT_EQ(panel->m_recCandidate.GetCurrent(), 0);
  driver->Click(panel::kDelete);
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000008"}));

  // Were a line still selected after the delete, a second press would remove an account the
  // operator had not chosen.
  EXPECT_EQ(driver->Dump(panel::kCandidateList).selectedRow, -1);
  driver->Click(panel::kDelete);
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000008"}));

  // A line the operator selected gives way to the row added after it.
  driver->EnterAccount("000100000007");
  // Row 0 is account 0007 at this point. Adding 0002 pushes it down to row 1, so the selected
  // index is 0 before and after. The account in that row therefore has to be checked as well.
  driver->SelectRow(0);
  driver->EnterAccount("000100000002");
  list = driver->Dump(panel::kCandidateList);
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.selectedRow, 0);
  EXPECT_EQ(list.rows[0][kAccount], "000100000002");
  driver->Click(panel::kDelete);
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000007", "000100000008"}));
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  // The 0 is the opening; 0008 and 0007 give 1 and 2, the delete 1, the press without a selection
  // nothing, 0007 and 0002 give 2 and 3, and the last delete 2.
  EXPECT_EQ(fixture.prompter.CandidateCounts(), (std::vector<long>{0, 1, 2, 1, 2, 3, 2}))
      << "the panel opening, then each add and each delete that removed a line";
}

TEST_F(SingleCustomer, AnAccountWithADepositoryBankIsRefusedEachTime) {
  driver->EnterAccount("000100000005");
  driver->EnterAccount("000100000005");
  const std::string refusal = "该资金帐号已经指定存管银行:GSYH,禁止重复指定存管银行";
  // The same text twice shows that a refused account is not remembered as added; otherwise the
  // second entry would report a duplicate.
  EXPECT_EQ(Messages(), (Strings{refusal, refusal}));
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
}

TEST_F(SingleCustomer, AFailedBankAccountLookupUndoesTheAdd) {
  driver->Tick(panel::kOldBank, {"GSYH"});
  // This account is added while the table still exists, to show that undoing the later add leaves
  // earlier rows alone.
  driver->EnterAccount("000100000002");
  // The arrangements vanish from the back-end: the lookup statement fails.
  std::string error;
  // The store is changed directly, past the panel's channel. The account checks still pass
  // afterwards, and it is the lookup for the ticked bank that fails.
  ASSERT_TRUE(movara::test::ExecOn(fixture.backend.Path(), "DROP TABLE tYZZZDY;", error)) << error;
  driver->EnterAccount("000100000001");
  ASSERT_EQ(Messages().size(), 1u);
  // The new row had to be taken out again, or a candidate would stay listed whose bank account was
  // never looked up.
  EXPECT_EQ(driver->Column(kAccount), (Strings{"000100000002"}));
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 1);
}

TEST_F(SingleCustomer, DeleteOnAnEmptyListDoesNothing) {
  driver->Click(panel::kDelete);
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
