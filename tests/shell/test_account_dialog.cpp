// The account check behind the account combo over the real engine: an
// accepted fund account fills the customer and its attributes; an unknown
// one and one of another branch are refused with the back-end's reason.

#include "platform/comm/Protocol.h"
#include "platform/shell/AccountDialog.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"
#include "tests/support/DemoBackend.h"
#include "tests/ui/UiTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using movara::GbkToUtf8;
using uitest::Gbk;

// Tests the check of a fund account on two levels: CCustom asked directly, and a dialog that takes
// the account from its combo. Expected values are read from the tZJZH table with AccountIn, then
// compared with what came through the channel. The tests of a suite share one backend and its
// channel, so a test that changes a channel setting has to put it back. The constant is the one
// branch this backend permits, which makes accounts of 0201 a case for refusal.
constexpr char kPermitted[] = "0101";

// A fund account with its row of tZJZH: account, customer, name, branch,
// currency, balance with two decimals.
struct Account {
  std::string account, customer, name, branch, currency, balance;
};

class AccountCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() { backend = std::make_unique<movara::test::DemoBackend>(kPermitted); }
  static void TearDownTestSuite() { backend.reset(); }

  // Takes the lowest account number that fits, so repeated calls with the same condition give the
  // same account. The balance is formatted in SQL to two decimals because it is later compared as
  // text.
  static Account AccountIn(const std::string& branchCondition) {
    const auto row = backend->FirstRow("SELECT ZJZH, KHH, KHXM, YYB, BZ, printf('%.2f', SRYE) FROM tZJZH WHERE " +
                                       branchCondition + " ORDER BY ZJZH LIMIT 1");
    EXPECT_EQ(row.size(), 6u);
    // EXPECT_EQ lets the function go on after a failure, and the ASSERT macros cannot be used in a
    // function that returns a value, so this check keeps row[5] from being read out of range.
    if (row.size() != 6) return {};
    return {row[0], row[1], row[2], row[3], row[4], row[5]};
  }

  static std::unique_ptr<movara::test::DemoBackend> backend;
  CCustom custom;
};
std::unique_ptr<movara::test::DemoBackend> AccountCheck::backend;

TEST_F(AccountCheck, AcceptedAccountGivesItsAttributes) {
  const Account known = AccountIn("YYB = '0101'");
  custom.SetConn(&backend->Channel());
  std::string reason;
  ASSERT_TRUE(custom.Check(known.account, reason)) << GbkToUtf8(reason);
  EXPECT_EQ(custom.GetZJZHSX(716, -1), known.account);
  EXPECT_EQ(custom.GetZJZHSX(511, -1), known.currency);
  EXPECT_EQ(custom.GetZJZHSX(803, -1), known.balance);
  EXPECT_EQ(custom.GetZJZHSX(605, -1), known.customer);
  EXPECT_EQ(GbkToUtf8(custom.GetZJZHSX(movara::comm::kTagCustomerName, -1)), known.name);
  EXPECT_EQ(custom.GetZJZHSX(movara::comm::kTagBranch, -1), known.branch);
  EXPECT_EQ(custom.GetZJZHSX(716, 1), "") << "one currency row only";
  EXPECT_EQ(custom.GetZJZHSX(999, -1), "");
}

TEST_F(AccountCheck, RefusedAccountsGiveTheBackEndsReasonAndNoAttributes) {
  const Account other = AccountIn("YYB = '0201'");
  const struct {
    std::string account;
    std::string reason;
  } cases[] = {
      {"99999999999999", "资金帐号99999999999999不存在"},
      {other.account, "资金帐号" + other.account + "不存在"},  // of another branch: alike
  };
  custom.SetConn(&backend->Channel());
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(custom.Check(c.account, reason)) << c.account;
    EXPECT_EQ(GbkToUtf8(reason), c.reason);
    EXPECT_EQ(custom.GetZJZHSX(716, -1), "");
  }
}

TEST_F(AccountCheck, AsksInOrdinaryModeAndPutsTheModeBack) {
  CCustomFix& channel = backend->Channel();
  // The mode is set to the opposite of the one Check asks in, so a Check that did not restore it
  // would leave false and fail below.
  channel.SetAsyncAns(true);
  custom.SetConn(&channel);
  std::string reason;
  EXPECT_TRUE(custom.Check(AccountIn("YYB = '0101'").account, reason)) << GbkToUtf8(reason);
  EXPECT_TRUE(channel.GetAsyncAns());
  channel.SetAsyncAns(false);
}

TEST(AccountCheckWithoutChannel, IsRefused) {
  CCustom custom;
  std::string reason;
  EXPECT_FALSE(custom.Check("1", reason));
  EXPECT_EQ(GbkToUtf8(reason), "未连接后台服务");
}

// --- IsAccOK on a dialog with the account button and combo

const char kAccountTemplate[] =
    "dialog 7300 240 60 font \"宋体\" 10 style child\n"
    "button 9021 \"Button1\" 5 5 50 14 tabstop\n"
    "combo-edit 9022 \"\" 60 5 120 100 owner-draw,has-strings,tabstop\n"
    "edit 9027 \"\" 5 30 40 14 tabstop\n";

class AccountDialog : public CAccountDialog {
 public:
  explicit AccountDialog(CCustomFix* channel) : CAccountDialog(7300), m_channel(channel) {}
  bool OnInitDialog() override {
    CAccountDialog::OnInitDialog();
    m_custom.SetConn(m_channel);
    InitIDC(9021, 9022, 0, 0);
    m_comboAccount.SetInputType(Gbk("资金帐号").c_str(), true);
    return true;
  }

 private:
  CCustomFix* m_channel;
};

// Names its account input before its window exists.
class EarlyAccountDialog : public CAccountDialog {
 public:
  // With no OnInitDialog of its own, this dialog depends on the base class to bind controls 9021
  // and 9022 when the window is created.
  explicit EarlyAccountDialog(CCustomFix* channel) : CAccountDialog(7300) {
    m_custom.SetConn(channel);
    InitIDC(9021, 9022, 0, 0);
  }
};

// Inherits the suite setup of AccountCheck, so GoogleTest builds a new backend for this suite too,
// in the same static pointer.
class AccountInput : public AccountCheck {
 protected:
  void SetUp() override {
    dialog.SetPrompter(&prompter);
    ASSERT_TRUE(dialog.Create(0, &owner));
  }
  void Enter(const std::string& account) {
    std::string error;
    ASSERT_TRUE(movara::ui::SetText(dialog, 9022, account, error)) << error;
  }

  // Members are destroyed in reverse order, so the dialog goes before the parent widget, the
  // prompter and the templates it uses; keep it declared last.
  uitest::ScopedTemplates templates{{{7300, kAccountTemplate}}};
  movara::ui::ScriptedPrompter prompter;
  QWidget owner;
  AccountDialog dialog{&backend->Channel()};
};

TEST_F(AccountInput, ResolvesTheTypedAccountToItsCustomer) {
  const Account known = AccountIn("YYB = '0101'");
  Enter(" " + known.account + " ");
  ASSERT_TRUE(dialog.IsAccOK()) << (prompter.Messages().empty() ? "" : GbkToUtf8(prompter.Messages()[0].text));
  EXPECT_EQ(dialog.m_strKHH, known.customer);
  EXPECT_EQ(GbkToUtf8(dialog.m_strKHXM), known.name);
  EXPECT_EQ(dialog.m_strYYB, known.branch);
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(AccountInput, AnEmptyComboIsNoAccountAndSaysNothing) {
  Enter("   ");
  EXPECT_FALSE(dialog.IsAccOK());
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(AccountInput, ARefusedAccountIsExplainedInAnErrorBoxAndClearsTheLastCustomer) {
  // An accepted account comes first so that m_strKHH holds a value; without it, the check for an
  // empty one below would prove nothing.
  Enter(AccountIn("YYB = '0101'").account);
  ASSERT_TRUE(dialog.IsAccOK());
  Enter("99999999999999");
  EXPECT_FALSE(dialog.IsAccOK());
  EXPECT_TRUE(dialog.m_strKHH.empty());
  ASSERT_EQ(prompter.Messages().size(), 1u);
  EXPECT_EQ(GbkToUtf8(prompter.Messages()[0].text), "资金帐号99999999999999不存在");
  EXPECT_EQ(prompter.Messages()[0].style, movara::ui::kMbIconError);
}

TEST_F(AccountInput, RefusalCaptionIsTheGivenOneElseTheWindowTitleElseMovara) {
  // Three refusals walk up the order of captions: the owner has no title yet, which gives Movara;
  // then its title is used; then the caption set explicitly wins although the title is still
  // there.
  Enter("99999999999999");
  EXPECT_FALSE(dialog.IsAccOK());
  owner.setWindowTitle(QString::fromUtf8("三方存管"));
  EXPECT_FALSE(dialog.IsAccOK());
  dialog.SetMessageCaption(Gbk("移行").c_str());
  EXPECT_FALSE(dialog.IsAccOK());
  ASSERT_EQ(prompter.Messages().size(), 3u);
  EXPECT_EQ(prompter.Messages()[0].caption, "Movara");
  EXPECT_EQ(GbkToUtf8(prompter.Messages()[1].caption), "三方存管");
  EXPECT_EQ(GbkToUtf8(prompter.Messages()[2].caption), "移行");
}

TEST_F(AccountInput, TheAccountButtonRunsTheSameCheck) {
  Enter("99999999999999");
  // OnInitDialog has already called InitIDC with these ids. Were the button connected a second
  // time here, one click would run the check twice and leave two messages.
  dialog.InitIDC(9021, 9022, 0, 0);
  std::string error;
  ASSERT_TRUE(movara::ui::Click(dialog, 9021, error)) << error;
  ASSERT_EQ(prompter.Messages().size(), 1u) << "one check per click, however often the dialog was initialised";
  EXPECT_EQ(GbkToUtf8(prompter.Messages()[0].text), "资金帐号99999999999999不存在");
}

TEST_F(AccountInput, AnInputNamedBeforeTheWindowExistsIsBoundWithTheWindow) {
  EarlyAccountDialog early(&backend->Channel());
  early.SetPrompter(&prompter);
  ASSERT_TRUE(early.Create(0, &owner));
  std::string error;
  ASSERT_TRUE(movara::ui::SetText(early, 9022, AccountIn("YYB = '0101'").account, error)) << error;
  EXPECT_TRUE(early.IsAccOK());
  ASSERT_TRUE(movara::ui::SetText(early, 9022, "99999999999999", error)) << error;
  // The accepted account above adds no message, so the one counted below comes from this click.
  ASSERT_TRUE(movara::ui::Click(early, 9021, error)) << error;
  EXPECT_EQ(prompter.Messages().size(), 1u);
}

}  // namespace
