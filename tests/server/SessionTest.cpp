// Login, sessions and the small requests: 101114, 303106, the account check.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/Log.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace movara::server::testing {
namespace {

// Returns the whole answer without checking it, so that refused logins can be examined too.
Answer Login(comm::ServiceSession& session, const std::string& operatorId, const std::string& password) {
  return Call(session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, operatorId}, {comm::kTagPassword, password}}));
}

// Collects the engine's log lines while it lives.
class LogCapture {
 public:
  // SetLogSink installs the new sink and returns the one it replaces. previous_ is declared last,
  // so mutex_ and lines_ are already built when the first line can arrive. The lock covers lines
  // logged by one thread while another calls Lines.
  LogCapture() : previous_(SetLogSink([this](std::string_view line) {
                   std::lock_guard lock(mutex_);
                   lines_.emplace_back(line);
                 })) {}
  // The sink holds `this`, so it must be taken out before the members are destroyed.
  ~LogCapture() { SetLogSink(previous_); }
  // Gives a copy, which the caller can walk without the lock while logging goes on.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

TEST_F(ServerTest, EveryRequestButLoginIsRefusedBeforeLogin) {
  auto session = NewSession();
  for (int32_t function : {comm::kFnPermittedBranches, comm::kFnDepositoryBank, comm::kFnSqlQuery, comm::kFnRegister,
                           comm::kFnUnregister, comm::kFnDictionary, comm::kFnAccountCheck}) {
    // One set of fields serves all the functions, each taking what it knows, so that the requests
    // are not merely empty ones. The expected code is the same for each, and no package may come
    // with it.
    SCOPED_TRACE(function);
    const Answer answer = Call(*session, MakeRequest(function, {{comm::kTagFundAccount, "010100000003"},
                                                                {comm::kTagDataArea, "ACCOUNT"},
                                                                {comm::kTagStatement, "SELECT ZJZH FROM tZJZH"},
                                                                {comm::kTagTableName, "tBZ"}}));
    EXPECT_EQ(answer.end.code, kCodeNotLoggedIn);
    EXPECT_FALSE(answer.Text().empty());
    EXPECT_TRUE(answer.packages.empty());
  }
}

// Code and text must be equal in all three cases, so that the answer does not reveal whether an
// operator exists. A login without any fields is treated as a wrong one, not as a malformed
// request.
TEST_F(ServerTest, AWrongPasswordAndAnUnknownOperatorGetTheSameRefusal) {
  auto session = NewSession();
  const Answer wrongPassword = Login(*session, kAllBranchesOperator, "not-the-password");
  const Answer unknownOperator = Login(*session, "stranger", kAllBranchesPassword);
  const Answer emptyFields = Call(*session, MakeRequest(comm::kFnLogin, {}));
  for (const Answer* refused : {&wrongPassword, &unknownOperator, &emptyFields}) {
    EXPECT_EQ(refused->end.code, kCodeLoginRefused);
    EXPECT_EQ(refused->Text(), "操作员或密码错误");
    EXPECT_TRUE(refused->packages.empty());
  }
  // None of the refused attempts may leave the session logged in.
  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnPermittedBranches, {})).end.code, kCodeNotLoggedIn);
}

// A login attempt gives up the earlier login even when it is refused, so a client cannot carry on
// as the former operator after a failed change.
TEST_F(ServerTest, AFailedLoginEndsTheEarlierLogin) {
  auto session = LoggedIn();
  EXPECT_EQ(Login(*session, kAllBranchesOperator, "wrong").end.code, kCodeLoginRefused);
  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnPermittedBranches, {})).end.code, kCodeNotLoggedIn);
}

TEST_F(ServerTest, ALoginTokenResumesTheOperatorsSessionOnAnotherConnection) {
  auto session = NewSession();
  const Answer login = Login(*session, kOneBranchOperator, kOneBranchPassword);
  ASSERT_EQ(login.end.code, 0) << login.Text();
  ASSERT_EQ(login.packages.size(), 1u);
  const std::string token = FieldText(login.packages[0], comm::kTagSessionToken);
  EXPECT_EQ(token.size(), 64u);
  // Together with the length check: 64 lower-case hexadecimal digits.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  // One connection at a time carries the session: the first must close.
  EXPECT_FALSE(engine_->ResumeSession(token, "second connection"));
  // Destroying the session closes its connection, which frees the token for the next one.
  session.reset();
  auto resumed = engine_->ResumeSession(token, "reconnected");
  ASSERT_TRUE(resumed);
  const Answer branches = Call(*resumed, MakeRequest(comm::kFnPermittedBranches, {}));
  ASSERT_EQ(branches.packages.size(), 1u);
  // The resumed session was given no operator or password, so the branch list shows that the token
  // alone brought back the operator's rights.
  EXPECT_EQ(FieldText(branches.packages[0], comm::kTagBranches), "0101");

  // A token of the right length and alphabet that was not issued, then an empty one: both get a
  // null session, not an exception.
  EXPECT_FALSE(engine_->ResumeSession(std::string(64, '0'), "guess"));
  EXPECT_FALSE(engine_->ResumeSession("", "guess"));
  // Another login gives another token.
  auto again = NewSession();
  // The resumed session is still open here, so one operator may hold two sessions at once. at(0)
  // throws, and so fails the test, if the login gave no package.
  EXPECT_NE(FieldText(Login(*again, kOneBranchOperator, kOneBranchPassword).packages.at(0), comm::kTagSessionToken),
            token);
}

// A client whose connection broke comes back at once, while this server
// is still closing the old connection: the resume waits for it.
TEST_F(ServerTest, AResumeRightAfterTheConnectionBrokeWaitsForTheOldOneToClose) {
  auto session = NewSession();
  const Answer login = Login(*session, kOneBranchOperator, kOneBranchPassword);
  ASSERT_EQ(login.end.code, 0) << login.Text();
  const std::string token = FieldText(login.packages.at(0), comm::kTagSessionToken);
  // Closes the old connection from another thread about 200 ms later, so that ResumeSession starts
  // while it is still open. It has to wait for the close; when nobody closes the connection, as in
  // the test above, it returns null.
  std::thread closing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.reset();
  });
  auto resumed = engine_->ResumeSession(token, "reconnected");
  // Joined before the assertion, because ASSERT_TRUE returns on failure and destroying a thread
  // that is still joinable ends the whole program.
  closing.join();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(Call(*resumed, MakeRequest(comm::kFnPermittedBranches, {})).end.code, 0);
}

TEST_F(ServerTest, UnknownFunctionsAreRefusedByNumber) {
  // Logged in first, so that the refusal is about the function number and not about the missing
  // login.
  auto session = LoggedIn();
  const Answer answer = Call(*session, MakeRequest(123456, {}));
  EXPECT_EQ(answer.end.code, kCodeUnknownFunction);
  EXPECT_NE(answer.Text().find("123456"), std::string::npos) << answer.Text();
}

// An operator without branches gets code 0 and no package, not a package with an empty list, so a
// client has to cope with a success that carries no data.
TEST_F(ServerTest, PermittedBranchesComeJoinedInCodeOrderOrNotAtAll) {
  struct Case {
    const char* operatorId;
    const char* branches;  // null: no package
  };
  const Case cases[] = {{kAllBranchesOperator, "0001,0100,0101,0102,0200,0201,0202,0301"},
                        {kOneBranchOperator, "0101"},
                        {kNoBranchOperator, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operatorId);
    auto session = LoggedIn(c.operatorId);
    const Answer answer = Call(*session, MakeRequest(comm::kFnPermittedBranches, {}));
    EXPECT_EQ(answer.end.code, 0);
    if (c.branches == nullptr) {
      EXPECT_TRUE(answer.packages.empty());
    } else {
      ASSERT_EQ(answer.packages.size(), 1u);
      EXPECT_EQ(FieldText(answer.packages[0], comm::kTagBranches), c.branches);
    }
  }
}

TEST_F(ServerTest, DepositoryBankOfAFundAccountComesWhenOneIsRegistered) {
  // The accounts are looked up in the demo data instead of being written out here: one that has a
  // bank, and below one that has none.
  const std::string registered = Scalar("SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL ORDER BY ZJZH LIMIT 1");
  const std::string bank = Scalar("SELECT YHDM FROM tCGZHDY WHERE ZJZH = '" + registered + "'");
  // The IS NOT NULL is needed: in SQL, NOT IN over a list that holds a NULL is never true, and the
  // query would find no account at all.
  const std::string free = Scalar("SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) LIMIT 1");
  ASSERT_FALSE(registered.empty());
  auto session = LoggedIn();

  const Answer found = Call(*session, MakeRequest(comm::kFnDepositoryBank, {{comm::kTagFundAccount, registered}}));
  EXPECT_EQ(found.end.code, 0);
  ASSERT_EQ(found.packages.size(), 1u);
  EXPECT_EQ(FieldText(found.packages[0], comm::kTagBank), bank);

  // An existing account without a bank is no error: code 0 and no package. Only a request without
  // the account field is refused.
  const Answer none = Call(*session, MakeRequest(comm::kFnDepositoryBank, {{comm::kTagFundAccount, free}}));
  EXPECT_EQ(none.end.code, 0);
  EXPECT_TRUE(none.packages.empty());

  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnDepositoryBank, {})).end.code, kCodeMissingFundAccount);
}

TEST_F(ServerTest, AccountCheckGivesEachCurrencyRowOfThePermittedAccount) {
  // One account with two currency rows, in the branch the operator may see. USD goes in first, yet
  // RMB is expected first, so the order of the answer cannot be that of insertion.
  Exec("INSERT INTO tZJZH VALUES ('010199990001', '999000000001', '张喆', '0101', 'USD', 12.5, 0);"
       "INSERT INTO tZJZH VALUES ('010199990001', '999000000001', '张喆', '0101', 'RMB', 1234567.8, 3);");
  auto session = LoggedIn(kOneBranchOperator);
  const Answer answer = Call(*session, MakeRequest(comm::kFnAccountCheck, {{comm::kTagFundAccount, "010199990001"}}));
  ASSERT_EQ(answer.end.code, 0) << answer.Text();
  ASSERT_EQ(answer.packages.size(), 2u);
  const comm::Package& rmb = answer.packages[0];
  EXPECT_EQ(FieldText(rmb, comm::kTagCustomer), "999000000001");
  EXPECT_EQ(FieldText(rmb, comm::kTagCustomerName), "张喆");
  EXPECT_EQ(FieldText(rmb, comm::kTagBranch), "0101");
  EXPECT_EQ(FieldText(rmb, comm::kTagCurrency), "RMB");
  EXPECT_EQ(FieldText(rmb, comm::kTagFundAccount), "010199990001");
  // Balances travel as text with two decimals: 1234567.8 becomes "1234567.80", and 12.5 below
  // becomes "12.50".
  EXPECT_EQ(FieldText(rmb, comm::kTagBalance), "1234567.80");
  // Find gives null for an absent field; the assertion stops the test before the next line would
  // dereference it. The status is compared as an integer, unlike the text fields.
  ASSERT_NE(rmb.Find(comm::kTagAccountStatus), nullptr);
  EXPECT_EQ(rmb.Find(comm::kTagAccountStatus)->integer, 3);
  EXPECT_EQ(FieldText(answer.packages[1], comm::kTagCurrency), "USD");
  EXPECT_EQ(FieldText(answer.packages[1], comm::kTagBalance), "12.50");
}

// An account of another branch gets the same code as one that does not exist, so an operator
// cannot find out which accounts other branches hold. Both functions must keep to this.
TEST_F(ServerTest, AccountCheckAndDepositoryBankRefuseUnknownAccountsAndOtherBranches) {
  // Registered, so that 303106 would have an answer row to give away.
  const std::string elsewhere =
      Scalar("SELECT C.ZJZH FROM tCGZHDY C JOIN tZJZH Z ON Z.ZJZH = C.ZJZH WHERE Z.YYB = '0202' LIMIT 1");
  // With an empty value the "other branch" case would only repeat the "missing" one.
  ASSERT_FALSE(elsewhere.empty());
  auto session = LoggedIn(kOneBranchOperator);
  struct Case {
    const char* what;
    std::string account;
    int32_t code;
  };
  // The account "000000000000" stands for one that is not in the database; an empty account field
  // counts as missing, just like an absent one.
  const Case cases[] = {{"unknown", "000000000000", kCodeUnknownFundAccount},
                        {"other branch", elsewhere, kCodeUnknownFundAccount},
                        {"missing", "", kCodeMissingFundAccount}};
  for (int32_t function : {comm::kFnAccountCheck, comm::kFnDepositoryBank}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(function) + " " + c.what);
      const Answer answer = Call(*session, MakeRequest(function, {{comm::kTagFundAccount, c.account}}));
      EXPECT_EQ(answer.end.code, c.code) << answer.Text();
      EXPECT_TRUE(answer.packages.empty());
    }
  }
}

TEST_F(ServerTest, TheLogNamesLoginsAndChangesButNeverAPasswordOrHash) {
  // An account without a bank, so that the request below is logged as a new registration. It goes
  // out with the account's own customer number.
  const std::string account = Scalar(
      "SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) LIMIT 1");
  const std::string customer = Scalar("SELECT KHH FROM tZJZH WHERE ZJZH = '" + account + "'");
  const std::string hash = Scalar("SELECT MMHASH FROM tCZY WHERE CZY = 'op'");
  // Starts before the session is made, so that the "session opened" line is caught. The block
  // below ends the session before the lines are read, which covers whatever its closing logs.
  LogCapture log;
  {
    auto session = NewSession();
    Login(*session, kAllBranchesOperator, "a-wrong-secret");
    // Logged as it stands, the line feed in this operator name would start a second line that
    // looks like a successful login. The last check of this test demands that no single log entry
    // contains a line feed.
    Login(*session, "x\nlogin operator=admin", "a-wrong-secret");
    Login(*session, kAllBranchesOperator, kAllBranchesPassword);
    Call(*session, MakeRequest(comm::kFnRegister, {{comm::kTagFundAccount, account},
                                                   {comm::kTagCustomer, customer},
                                                   {comm::kTagBank, "GSYH"},
                                                   {comm::kTagBankAccount, "6222000011112222"}}));
  }
  const std::vector<std::string> lines = log.Lines();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(all.find("login refused operator=op"), std::string::npos) << all;
  // Does not match the refusals, which read "login refused operator=", nor the made-up name, which
  // continues with "admin"; only the successful login satisfies it.
  EXPECT_NE(all.find("login operator=op"), std::string::npos) << all;
  EXPECT_NE(all.find("register new operator=op fund=" + account), std::string::npos) << all;
  EXPECT_NE(all.find("bank=GSYH"), std::string::npos) << all;
  EXPECT_NE(all.find("session opened"), std::string::npos) << all;
  EXPECT_EQ(all.find("a-wrong-secret"), std::string::npos);
  EXPECT_EQ(all.find(kAllBranchesPassword), std::string::npos);
  // Looks for the stored hash from its 31st character on, which finds the whole hash as well as
  // that tail alone. The stored text must be longer than 30 characters: a shorter one makes substr
  // throw, and an empty tail would be found in any log.
  EXPECT_EQ(all.find(hash.substr(30)), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace movara::server::testing
