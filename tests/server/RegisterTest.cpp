// Requests 203306 (register a depository correspondence) and 203307
// (delete one).

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/store/Store.h"

#include <ctime>
#include <functional>
#include <thread>

namespace movara::server::testing {
namespace {

using Fields = std::initializer_list<std::pair<int32_t, std::string>>;

// Gives the local date as the number YYYYMMDD. tm_year counts from 1900 and tm_mon from 0, so 5
// March 2024 (124, 2, 5) becomes 20240000 + 300 + 5 = 20240305.
int TodayForTest() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Every test starts from the same accounts (tZJZH) and correspondences (tCGZHDY), written straight
// into the database and not through requests. The tests then send requests through a session and
// read the tables back, so both the answer and the stored rows are checked.
class RegistrationTest : public ServerTest {
 protected:
  void SetUp() override {
    // The rows below go on top of what the base sets up. The last value of a tZJZH row is 3 for
    // closed and 0 for open. The date 20230101 and the operator 'init' mark the correspondences
    // that no request has made, so a test can see whether a request rewrote them.
    ServerTest::SetUp();
    // 0001: free, branch 0101; 0002: free, USD, branch 0202; 0003: registered
    // at GSYH without depository account; 0004: confirmed at XYYH; 0005:
    // registered under another customer number; 0006: registered, branch
    // 0202; 0007: closed in both its currencies; 0008: free, in RMB and in
    // USD (closed in USD).
    Exec("INSERT INTO tZJZH VALUES ('010199990007', '999000000007', '周九', '0101', 'RMB', 700, 3),"
         " ('010199990007', '999000000007', '周九', '0101', 'USD', 7, 3);"
         "INSERT INTO tZJZH VALUES ('010199990008', '999000000008', '吴十', '0101', 'RMB', 800, 0),"
         " ('010199990008', '999000000008', '吴十', '0101', 'USD', 8, 3);"
         "INSERT INTO tZJZH VALUES ('010199990001', '999000000001', '张三', '0101', 'RMB', 100, 0);"
         "INSERT INTO tZJZH VALUES ('020299990002', '999000000002', '李四', '0202', 'USD', 200, 0);"
         "INSERT INTO tZJZH VALUES ('010199990003', '999000000003', '王五', '0101', 'RMB', 300, 0);"
         "INSERT INTO tZJZH VALUES ('010199990004', '999000000004', '赵六', '0101', 'RMB', 400, 0);"
         "INSERT INTO tZJZH VALUES ('010199990005', '999000000005', '钱七', '0101', 'RMB', 500, 0);"
         "INSERT INTO tZJZH VALUES ('020299990006', '999000000006', '孙八', '0202', 'RMB', 600, 0);"
         "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('010199990003', '999000000003', 'RMB', 'GSYH', '6222000000000003', NULL, 20230101, 'init');"
         "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('010199990004', '999000000004', 'RMB', 'XYYH', '6222000000000004', 'CG0004', 20230101, 'init');"
         "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('010199990005', '999000000099', 'RMB', 'GSYH', '', NULL, 20230101, 'init');"
         "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('020299990006', '999000000006', 'RMB', 'JSYH', '6227000000000006', NULL, 20230101, 'init');");
  }

  Answer Send(comm::ServiceSession& session, int32_t function, Fields fields) {
    return Call(session, MakeRequest(function, fields));
  }

  // KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY of the account's correspondence; empty when none.
  std::vector<std::string> Registered(const std::string& account) {
    // A NULL column comes back as an empty string, so a test that must tell NULL from empty asks
    // the database with IS NULL. The order of the columns matters: tests index the result, with 2
    // for YHDM, 3 for YHZH and 4 for CGZH.
    const auto rows = Table("SELECT KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY FROM tCGZHDY WHERE ZJZH = '" + account + "'");
    return rows.empty() ? std::vector<std::string>() : rows[0];
  }
};

TEST_F(RegistrationTest, RegistrationsThatCannotBeMadeAreRefusedEachWithItsOwnCode) {
  struct Case {
    const char* what;
    Fields fields;
    int32_t code;
  };
  // Each case is meant to fail for one reason, so its other fields must stay valid. Account 0005,
  // for example, belongs to customer 05 and its row agrees with the request in bank and empty bank
  // account; what differs is the customer number 99 in that row. An absent field 693 is refused as
  // missing, while one that is present but empty gets past that check. An account outside the
  // operator's branches gets the same code as an unknown one.
  const Case cases[] = {
      {"no fund account", {{605, "999000000001"}, {692, "GSYH"}, {693, "6222"}}, kCodeMissingFundAccount},
      {"no customer", {{716, "010199990001"}, {692, "GSYH"}, {693, "6222"}}, kCodeMissingCustomer},
      {"no bank", {{716, "010199990001"}, {605, "999000000001"}, {693, "6222"}}, kCodeMissingBank},
      {"no bank account", {{716, "010199990001"}, {605, "999000000001"}, {692, "GSYH"}}, kCodeMissingBankAccount},
      {"unknown account", {{716, "010100000000"}, {605, "999000000001"}, {692, "GSYH"}, {693, "6222"}},
       kCodeUnknownFundAccount},
      {"not the owner", {{716, "010199990001"}, {605, "999000000002"}, {692, "GSYH"}, {693, "6222"}}, kCodeNotOwner},
      {"outside the branches", {{716, "020299990002"}, {605, "999000000002"}, {692, "GSYH"}, {693, "6222"}},
       kCodeUnknownFundAccount},
      {"another bank", {{716, "010199990003"}, {605, "999000000003"}, {692, "JSYH"}, {693, "6222000000000003"}},
       kCodeAlreadyRegistered},
      {"another bank account", {{716, "010199990003"}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222999"}},
       kCodeAlreadyRegistered},
      {"registered to another customer", {{716, "010199990005"}, {605, "999000000005"}, {692, "GSYH"}, {693, ""}},
       kCodeAlreadyRegistered},
      {"other depository account", {{716, "010199990004"}, {605, "999000000004"}, {692, "XYYH"}, {1566, "CG9999"}, {693, ""}},
       kCodeDepositoryAccountConflict},
      {"closed account", {{716, "010199990007"}, {605, "999000000007"}, {692, "GSYH"}, {693, "6222"}}, kCodeAccountClosed},
  };
  // The operator must be the one limited to branch 0101, or the case with account 0002 in branch
  // 0202 would be a good registration.
  auto session = LoggedIn(kOneBranchOperator);
  const auto before = Table("SELECT * FROM tCGZHDY ORDER BY ZJZH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Send(*session, comm::kFnRegister, c.fields);
    EXPECT_EQ(answer.end.code, c.code) << answer.Text();
    EXPECT_FALSE(answer.Text().empty());
  }
  // The whole table is compared, not just the accounts named, so a refusal that touched another
  // row would show as well.
  EXPECT_EQ(Table("SELECT * FROM tCGZHDY ORDER BY ZJZH"), before);
}

TEST_F(RegistrationTest, NoBankAccountMustBeSaidWithTheValueFour) {
  auto session = LoggedIn();
  comm::Request request = MakeRequest(comm::kFnRegister, {{716, "010199990001"}, {605, "999000000001"}, {692, "GSYH"}});
  // Field 693 is absent here. The value 3 does not stand in for it, whereas 4 does in the test of
  // new registrations below, so it is the value that counts and not the presence of the field.
  request.AddInteger(comm::kTagNoBankAccount, 3);
  EXPECT_EQ(Call(*session, request).end.code, kCodeMissingBankAccount);
  EXPECT_TRUE(Registered("010199990001").empty());
}

TEST_F(RegistrationTest, TheRefusalOfAnotherBankNamesTheRegisteredOne) {
  auto session = LoggedIn();
  const Answer answer =
      Send(*session, comm::kFnRegister, {{716, "010199990003"}, {605, "999000000003"}, {692, "ZSYH"}, {693, "1"}});
  // The request names ZSYH, so a GSYH in the text has to come from the registered row. The message
  // carries both the code of that bank and its Chinese name.
  EXPECT_NE(answer.Text().find("GSYH"), std::string::npos) << answer.Text();
  EXPECT_NE(answer.Text().find("中国工商银行"), std::string::npos) << answer.Text();
}

TEST_F(RegistrationTest, ANewRegistrationTakesTheCurrencyTodayAndTheOperator) {
  auto session = LoggedIn();
  const std::string today = std::to_string(TodayForTest());
  // Neither the currency, the date nor the operator is in the request: USD is the currency of the
  // account's one row in tZJZH, and "op" is the operator that LoggedIn() uses by default. That
  // operator also reaches branch 0202, where this account is.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, "020299990002"}, {605, "999000000002"}, {692, "ZGYH"}, {693, "6216610000000002"}}).end.code, 0);
  EXPECT_EQ(Registered("020299990002"),
            (std::vector<std::string>{"999000000002", "USD", "ZGYH", "6216610000000002", "", today, "op"}));

  comm::Request without = MakeRequest(comm::kFnRegister, {{716, "010199990001"}, {605, "999000000001"}, {692, "GSYH"}});
  // With the value 4 the registration is accepted without field 693, and the bank account reads
  // back empty.
  without.AddInteger(comm::kTagNoBankAccount, 4);
  ASSERT_EQ(Call(*session, without).end.code, 0);
  EXPECT_EQ(Registered("010199990001"), (std::vector<std::string>{"999000000001", "RMB", "GSYH", "", "", today, "op"}));
  // Registered() shows NULL and an empty string alike, so this asks for the NULL itself.
  EXPECT_EQ(Scalar("SELECT CGZH IS NULL FROM tCGZHDY WHERE ZJZH = '010199990001'"), "1");

  // An account held in two currencies records none: the request names none.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, "010199990008"}, {605, "999000000008"}, {692, "GSYH"}, {693, "6222"}}).end.code, 0);
  // One of the two rows of account 0008, the USD one, is closed and still counts: the currency
  // stays unset and does not fall back to RMB, the only open one.
  EXPECT_EQ(Registered("010199990008"), (std::vector<std::string>{"999000000008", "", "GSYH", "6222", "", today, "op"}));
  EXPECT_EQ(Scalar("SELECT BZ IS NULL FROM tCGZHDY WHERE ZJZH = '010199990008'"), "1");
}

TEST_F(RegistrationTest, AConfirmationOfAnUnregisteredAccountRegistersItWithItsDepositoryAccount) {
  auto session = LoggedIn();
  // Field 1566, the depository account, makes this a confirmation; with it, an empty 693 is
  // accepted for an account that has no correspondence yet.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{605, "999000000001"}, {716, "010199990001"}, {692, "XYYH"}, {1566, "CG0001"}, {693, ""}}).end.code, 0);
  const auto row = Registered("010199990001");
  // The size is asserted first because Registered() gives an empty vector when there is no row,
  // and the indexing below would then run past its end.
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[2], "XYYH");
  EXPECT_EQ(row[4], "CG0001");
}

TEST_F(RegistrationTest, TheSameRegistrationAgainSucceedsWithoutChange) {
  auto session = LoggedIn();
  const auto before = Table("SELECT * FROM tCGZHDY ORDER BY ZJZH");
  // The first repeats a plain registration. The second leaves out the depository account although
  // CG0004 is registered, which is no conflict and must not clear it. The third names the same
  // CG0004, where CG9999 would be refused.
  const Fields repeats[] = {
      {{716, "010199990003"}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}},
      {{716, "010199990004"}, {605, "999000000004"}, {692, "XYYH"}, {693, "6222000000000004"}},
      {{716, "010199990004"}, {605, "999000000004"}, {692, "XYYH"}, {1566, "CG0004"}, {693, "6222000000000004"}},
  };
  for (const Fields& fields : repeats) EXPECT_EQ(Send(*session, comm::kFnRegister, fields).end.code, 0);
  // The rows still carry the date 20230101 and the operator 'init', so a repeat that wrote the row
  // anew with today's date would fail here.
  EXPECT_EQ(Table("SELECT * FROM tCGZHDY ORDER BY ZJZH"), before);
}

TEST_F(RegistrationTest, TheBanksConfirmationCompletesTheRegisteredRow) {
  auto session = LoggedIn();
  // An empty bank account keeps the registered one.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {1566, "CG0003"}, {693, ""}}).end.code, 0);
  // Only CGZH has changed, from NULL to CG0003. The date and operator remain those of the first
  // registration, not those of the confirmation.
  EXPECT_EQ(Registered("010199990003"),
            (std::vector<std::string>{"999000000003", "RMB", "GSYH", "6222000000000003", "CG0003", "20230101", "init"}));
  // The same depository account with the bank's account number replaces it.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {1566, "CG0003"}, {693, "6222111122223333"}}).end.code, 0);
  // A bank account that differs from the registered one is accepted here because the request
  // carries the depository account. Without field 1566 the same difference is refused as already
  // registered.
  EXPECT_EQ(Registered("010199990003")[3], "6222111122223333");
  // A confirmation for another bank is still refused.
  EXPECT_EQ(Send(*session, comm::kFnRegister, {{605, "999000000003"}, {716, "010199990003"}, {692, "XYYH"}, {1566, "CG0003"}, {693, ""}}).end.code,
            kCodeAlreadyRegistered);
}

// A write connection that loses the race for a fund account to another
// server: its first insert of a correspondence fails on the unique
// constraint, as when the other server's insert committed first, and that
// server's row (`winner`, a statement) is there once the losing
// transaction has rolled back. With no winner, every insert loses.
class LosingInsert final : public store::Query {
 public:
  // The values are accepted and dropped, so the caller can bind its parameters as usual and meets
  // the failure when it steps the statement, where a real constraint would also fail.
  void BindText(int, std::string_view) override {}
  void BindInteger(int, int64_t) override {}
  void BindReal(int, double) override {}
  void BindNull(int) override {}
  store::Step Next() override { return store::Step::Failed; }
  void Reset() override {}
  // The text has the form of SQLite's own message for a violated unique constraint; the kind of
  // failure is given separately by Why().
  std::string Error() const override { return "UNIQUE constraint failed: tCGZHDY.ZJZH, tCGZHDY.YYB"; }
  store::Fault Why() const override { return store::Fault::Unique; }
  int ColumnCount() const override { return 0; }
  std::string ColumnName(int) const override { return {}; }
  bool DeclaredType(int, ColumnType&) const override { return false; }
  std::string_view Text(int) const override { return {}; }
  int64_t Integer(int) const override { return 0; }
  double Real(int) const override { return 0; }
  bool IsNull(int) const override { return true; }
};

// Passes everything on to the real connection except in two places: Reuse() hands out the failing
// insert, and Rollback() then puts the winner's row in. Together they replay a lost race in a
// fixed order, without a second server or any timing.
class LosingWriter final : public store::Connection {
 public:
  LosingWriter(std::unique_ptr<store::Connection> inner, std::string winner)
      : inner_(std::move(inner)), winner_(std::move(winner)) {}

  std::unique_ptr<store::Query> Prepare(std::string_view sql, std::string& error) override {
    return inner_->Prepare(sql, error);
  }
  std::unique_ptr<store::Query> Reuse(std::string_view sql, std::string& error) override {
    // rfind with position 0 tests for a prefix, so the statement must start with exactly this text
    // and be fetched through Reuse(); Prepare() is not intercepted. With a winner, the first
    // insert fails and lost_ lets the next one through to the real connection. With an empty
    // winner the condition holds each time, so no insert of a correspondence gets through.
    if (sql.rfind("INSERT INTO tCGZHDY", 0) == 0 && (winner_.empty() || !lost_)) {
      lost_ = winnerDue_ = true;
      return std::make_unique<LosingInsert>();
    }
    return inner_->Reuse(sql, error);
  }
  std::unique_ptr<store::BoundedQuery> PrepareBounded(std::string_view sql, const store::StatementBounds& bounds,
                                                      std::string& error) override {
    return inner_->PrepareBounded(sql, bounds, error);
  }
  bool Exec(std::string_view sql, std::string& error) override { return inner_->Exec(sql, error); }
  bool BeginWrite(std::string& error) override { return inner_->BeginWrite(error); }
  bool Commit(std::string& error) override { return inner_->Commit(error); }
  void Rollback() override {
    // The rollback has to come first. Run before it, the winner's insert would belong to the
    // losing transaction and be undone with it.
    inner_->Rollback();
    std::string error;
    // Inserts the winner just once, after the rollback that follows the failed insert. Other
    // rollbacks find winnerDue_ false and add nothing; a second insert of the same row would break
    // the unique constraint.
    if (winnerDue_ && !winner_.empty()) {
      EXPECT_TRUE(inner_->Exec(winner_, error)) << error;
    }
    winnerDue_ = false;
  }
  bool ArmCheck(std::unique_ptr<store::Query> check, CheckVerdict verdict) override {
    return inner_->ArmCheck(std::move(check), std::move(verdict));
  }
  bool DisarmCheck() override { return inner_->DisarmCheck(); }
  bool HasTable(std::string_view table) override { return inner_->HasTable(table); }
  void StopWaitingWhen(const std::atomic<bool>* flag) override { inner_->StopWaitingWhen(flag); }
  bool Lost() const override { return inner_->Lost(); }

 private:
  std::unique_ptr<store::Connection> inner_;
  std::string winner_;
  // Stays true for the life of the connection once an insert has been made to fail.
  bool lost_ = false;
  // True from a failed insert until the next rollback.
  bool winnerDue_ = false;
};

// Wraps only the writers it opens; readers and query connections come from the real store and see
// what is actually in the database. Each writer gets its own LosingWriter, so the count of lost
// inserts starts afresh with each one.
class LosingStore final : public store::Store {
 public:
  LosingStore(store::Store& inner, std::string winner) : inner_(inner), winner_(std::move(winner)) {}
  std::string Location() const override { return inner_.Location(); }
  std::unique_ptr<store::Connection> OpenReader(std::string& error) override { return inner_.OpenReader(error); }
  std::unique_ptr<store::Connection> OpenWriter(std::string& error) override {
    std::unique_ptr<store::Connection> writer = inner_.OpenWriter(error);
    // When the real store cannot open a writer, the null pointer and the error text go on to the
    // caller unchanged, and no wrapper is put around nothing.
    return writer ? std::make_unique<LosingWriter>(std::move(writer), winner_) : nullptr;
  }
  std::unique_ptr<store::QueryConnection> OpenQueries(std::string& error) override { return inner_.OpenQueries(error); }
  void Bound(const store::ServerBounds& bounds) override { inner_.Bound(bounds); }

 private:
  // Not owned: the store passed in must outlive this one and the engine that uses it.
  store::Store& inner_;
  std::string winner_;
};

TEST_F(RegistrationTest, TheLoserOfARaceForAFundAccountAnswersAsIfItHadWaitedForTheWinner) {
  const std::string winner =
      "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('010199990001', '999000000001', 'RMB', ";
  struct Case {
    const char* what;
    std::string winner;
    int32_t code;
    std::vector<std::string> registered;
  };
  // In the first two cases the server has to look at the table again after its rollback: the same
  // registration then counts as a repeat and gets 0, and another bank's is refused. In the third
  // there is never a row to find, so the attempts must come to an end with a database error. The
  // operator 'other' and the date 20240101 show that the row left is the winner's and not one the
  // loser wrote.
  const Case cases[] = {
      {"the same registration won", winner + "'GSYH', '6222000000000001', NULL, 20240101, 'other')", 0,
       {"999000000001", "RMB", "GSYH", "6222000000000001", "", "20240101", "other"}},
      {"another bank won", winner + "'JSYH', '6227000000000001', NULL, 20240101, 'other')", kCodeAlreadyRegistered,
       {"999000000001", "RMB", "JSYH", "6227000000000001", "", "20240101", "other"}},
      {"the insert loses every time", "", kCodeDatabase, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the winner of the case before, or this case would find the account already
    // registered and never reach its insert.
    Exec("DELETE FROM tCGZHDY WHERE ZJZH = '010199990001'");
    std::string error;
    // Each case needs an engine of its own, because the store with its winner is given when the
    // engine is opened. The session of the case before has gone out of scope by now, so none is
    // left on the engine that is replaced.
    engine_ = Engine::Open(std::make_shared<LosingStore>(Database(), c.winner), {}, error);
    ASSERT_TRUE(engine_) << error;
    auto session = LoggedIn();
    const Answer answer =
        Send(*session, comm::kFnRegister, {{716, "010199990001"}, {605, "999000000001"}, {692, "GSYH"}, {693, "6222000000000001"}});
    EXPECT_EQ(answer.end.code, c.code) << answer.Text();
    EXPECT_EQ(Registered("010199990001"), c.registered);
  }
}

TEST_F(RegistrationTest, DeletionsThatCannotBeMadeAreRefusedEachWithItsOwnCode) {
  struct Case {
    const char* what;
    Fields fields;
    int32_t code;
  };
  // Where field 693 is empty, the bank account is not compared, so these cases reach the check
  // they are named after although 0003 has a registered number. For 0006 the customer and the bank
  // are right and only branch 0202 stands in the way; the answer is the same as for an account
  // with nothing registered.
  const Case cases[] = {
      {"no customer", {{716, "010199990003"}, {692, "GSYH"}, {693, ""}}, kCodeMissingCustomer},
      {"no fund account", {{605, "999000000003"}, {692, "GSYH"}, {693, ""}}, kCodeMissingFundAccount},
      {"no bank", {{605, "999000000003"}, {716, "010199990003"}, {693, ""}}, kCodeMissingBank},
      {"nothing registered", {{605, "999000000001"}, {716, "010199990001"}, {692, "GSYH"}, {693, ""}}, kCodeNotRegistered},
      {"registered at another bank", {{605, "999000000003"}, {716, "010199990003"}, {692, "JSYH"}, {693, ""}},
       kCodeNotRegistered},
      {"another customer", {{605, "999000000001"}, {716, "010199990003"}, {692, "GSYH"}, {693, ""}}, kCodeOtherCustomer},
      {"another bank account", {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, "6222999"}},
       kCodeBankAccountDiffers},
      {"outside the branches", {{605, "999000000006"}, {716, "020299990006"}, {692, "JSYH"}, {693, ""}},
       kCodeNotRegistered},
  };
  // Limited to branch 0101, which the case with account 0006 depends on.
  auto session = LoggedIn(kOneBranchOperator);
  const auto before = Table("SELECT * FROM tCGZHDY ORDER BY ZJZH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Send(*session, comm::kFnUnregister, c.fields);
    EXPECT_EQ(answer.end.code, c.code) << answer.Text();
    EXPECT_FALSE(answer.Text().empty());
  }
  EXPECT_EQ(Table("SELECT * FROM tCGZHDY ORDER BY ZJZH"), before);
}

TEST_F(RegistrationTest, ADeletionRemovesOnlyThatCorrespondence) {
  auto session = LoggedIn(kOneBranchOperator);
  // Counted before the deletions instead of written as a fixed number, so the test does not depend
  // on how many correspondences the base data holds.
  const std::string others = Scalar("SELECT count(*) FROM tCGZHDY");
  EXPECT_EQ(Send(*session, comm::kFnUnregister, {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, "6222000000000003"}}).end.code, 0);
  // An empty bank account is enough to delete a row that has one: 0004 is registered with
  // 6222000000000004.
  EXPECT_EQ(Send(*session, comm::kFnUnregister, {{605, "999000000004"}, {716, "010199990004"}, {692, "XYYH"}, {693, ""}}).end.code, 0);
  EXPECT_TRUE(Registered("010199990003").empty());
  EXPECT_TRUE(Registered("010199990004").empty());
  EXPECT_EQ(std::stoi(Scalar("SELECT count(*) FROM tCGZHDY")), std::stoi(others) - 2);
  // This is not taken as a repeat of the first deletion, since that one carried the bank account
  // and this one leaves it empty.
  EXPECT_EQ(Send(*session, comm::kFnUnregister, {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, ""}}).end.code,
            kCodeNotRegistered);
}

TEST_F(RegistrationTest, ADeletionRepeatedWithTheSameFieldsIsDoneAndNothingElseIs) {
  const Fields deletions[] = {
      {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, "6222000000000003"}},
      {{605, "999000000004"}, {716, "010199990004"}, {692, "XYYH"}, {693, ""}},
      {{605, "999000000006"}, {716, "020299990006"}, {692, "JSYH"}, {693, "6227000000000006"}},  // branch 0202
  };
  {
    // The operator here reaches both branches, as the third deletion is in 0202. The cases below
    // are sent by another operator in another session, so a repeat is recognised by its fields and
    // not by who sent it.
    auto all = LoggedIn();
    for (const Fields& fields : deletions) ASSERT_EQ(Send(*all, comm::kFnUnregister, fields).end.code, 0);
  }
  struct Case {
    const char* what;
    Fields fields;
    int32_t code;
  };
  // Copying a Fields copies no strings, only a reference to the underlying array, so `deletions`
  // must stay in scope while the cases are used. A repeat is compared with what the deletion
  // request carried, not with the row it removed: 0004 was registered with 6222000000000004, but
  // its deletion left field 693 empty, so a request with that number is refused.
  const Case cases[] = {
      {"the same fields", *deletions, 0},
      {"the same fields, again", *deletions, 0},
      {"the same fields, no bank account", deletions[1], 0},
      {"without the bank account it carried",
       {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, ""}}, kCodeNotRegistered},
      {"with a bank account it did not carry",
       {{605, "999000000004"}, {716, "010199990004"}, {692, "XYYH"}, {693, "6222000000000004"}}, kCodeNotRegistered},
      {"another customer", {{605, "999000000001"}, {716, "010199990003"}, {692, "GSYH"}, {693, "6222000000000003"}},
       kCodeNotRegistered},
      {"another bank", {{605, "999000000003"}, {716, "010199990003"}, {692, "JSYH"}, {693, "6222000000000003"}},
       kCodeNotRegistered},
      {"never registered", {{605, "999000000001"}, {716, "010199990001"}, {692, "GSYH"}, {693, ""}}, kCodeNotRegistered},
      {"outside the branches", deletions[2], kCodeNotRegistered},
  };
  auto session = LoggedIn(kOneBranchOperator);
  const auto before = Table("SELECT * FROM tCGZHDY ORDER BY ZJZH");
  const auto record = Table("SELECT * FROM tCGZHDYSC ORDER BY ZJZH");
  // One record for each of the three deletions. Without this check, an empty tCGZHDYSC would also
  // pass the comparison at the end.
  ASSERT_EQ(record.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Send(*session, comm::kFnUnregister, c.fields);
    EXPECT_EQ(answer.end.code, c.code) << answer.Text();
  }
  EXPECT_EQ(Table("SELECT * FROM tCGZHDY ORDER BY ZJZH"), before);
  // A repeat that gets 0 adds no second record; it is answered from the one that exists.
  EXPECT_EQ(Table("SELECT * FROM tCGZHDYSC ORDER BY ZJZH"), record);
}

TEST_F(RegistrationTest, ARegistrationMadeAgainAfterItsDeletionIsDeletedByTheNextOne) {
  auto session = LoggedIn();
  const Fields deletion = {{605, "999000000003"}, {716, "010199990003"}, {692, "GSYH"}, {693, "6222000000000003"}};
  // Leaves a record in tCGZHDYSC with exactly the fields that are used again below.
  ASSERT_EQ(Send(*session, comm::kFnUnregister, deletion).end.code, 0);
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, "010199990003"}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}}).end.code, 0);
  ASSERT_FALSE(Registered("010199990003").empty());
  EXPECT_EQ(Send(*session, comm::kFnUnregister, deletion).end.code, 0);
  // The code 0 above proves little by itself, as a mere repeat would get it too. That the row is
  // gone shows that the deletion looked at the live correspondence before the old record.
  EXPECT_TRUE(Registered("010199990003").empty());
}

TEST_F(RegistrationTest, RegistrationsSurviveReopeningTheFile) {
  {
    // The inner block ends the session before the engine it belongs to is destroyed.
    auto session = LoggedIn();
    ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, "010199990001"}, {605, "999000000001"}, {692, "NYYH"}, {693, "6228480000000001"}}).end.code, 0);
  }
  // The old engine is let go before the new one opens, so the answer below cannot come from
  // anything it held in memory.
  engine_.reset();
  OpenEngine();
  auto session = LoggedIn();
  const Answer answer = Send(*session, comm::kFnDepositoryBank, {{716, "010199990001"}});
  ASSERT_EQ(answer.packages.size(), 1u);
  EXPECT_EQ(FieldText(answer.packages[0], comm::kTagBank), "NYYH");
}

// A deletion is one transaction: when any of its changes fails, none of
// them is made.
TEST_F(RegistrationTest, ADeletionThatFailsHalfwayChangesNothing) {
  struct Case {
    const char* what;
    const char* table;
    const char* event;
  };
  // A deletion makes two changes, removing the row from tCGZHDY and adding one to tCGZHDYSC. Each
  // case makes one of them fail, so whichever the server does first, one case has a finished
  // change that must be undone.
  const Case cases[] = {
      {"the correspondence cannot be deleted", "tCGZHDY", "DELETE"},
      {"the deletion cannot be recorded", "tCGZHDYSC", "INSERT"},
  };
  auto session = LoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string trigger = std::string("refuse_") + c.table;
    // PostgreSQL needs a function for the trigger to call, while SQLite takes the statements in
    // the trigger itself. Both raise an error that aborts the deletion. The name contains the
    // table, so the two cases do not collide.
    if (OnPostgres()) {
      Exec("CREATE FUNCTION " + trigger + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
           "CREATE TRIGGER " + trigger + " BEFORE " + c.event + " ON " + c.table + " FOR EACH ROW EXECUTE FUNCTION " +
           trigger + "()");
    } else {
      Exec("CREATE TRIGGER " + trigger + " BEFORE " + c.event + " ON " + c.table +
           " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // Both tables go into one string, so a change left behind in either of them shows.
    const std::string before = Joined("SELECT ZJZH || YHDM FROM tCGZHDY ORDER BY ZJZH") + "/" +
                               Joined("SELECT ZJZH || YHDM FROM tCGZHDYSC ORDER BY ZJZH");
    const Answer answer = Send(*session, comm::kFnUnregister,
                               {{716, "010199990003"}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}});
    EXPECT_EQ(answer.end.code, kCodeDatabase) << answer.Text();
    EXPECT_EQ(Joined("SELECT ZJZH || YHDM FROM tCGZHDY ORDER BY ZJZH") + "/" +
                  Joined("SELECT ZJZH || YHDM FROM tCGZHDYSC ORDER BY ZJZH"),
              before);
    // PostgreSQL wants the table named when a trigger is dropped; SQLite's syntax has no such
    // part.
    Exec("DROP TRIGGER " + trigger + (OnPostgres() ? " ON " + std::string(c.table) : std::string()));
  }
  // With the triggers gone, the same request in the same session succeeds, so the failures left
  // neither a stuck transaction nor a record that would pass for a finished deletion.
  EXPECT_EQ(Send(*session, comm::kFnUnregister,
                 {{716, "010199990003"}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}})
                .end.code,
            0);
  EXPECT_TRUE(Registered("010199990003").empty());
}

// A registration or deletion of a session that is over, or of an operator
// left without a branch, changes nothing and gets that refusal, whatever
// the request would have got otherwise; a session that is over is logged
// out.
TEST_F(RegistrationTest, ChangesOfASessionThatIsOverOrWithoutABranchAreRefusedAndMakeNone) {
  const std::string free = "010199990001", registered = "010199990003";
  // Both changes go directly to the database and not through the server, which therefore has to
  // find them out when the next request arrives.
  const auto endSessions = [&] { Exec("DELETE FROM tCZYHH"); };
  const auto dropBranches = [&] { Exec("DELETE FROM tCZYYYB WHERE CZY = 'op0101'"); };
  struct Case {
    const char* what;
    std::function<void()> change;
    int32_t function;
    std::vector<std::pair<int32_t, std::string>> fields;
    int32_t code;
  };
  // Two of the cases have a second defect, a missing bank and an unknown one. They still expect
  // the session's code, which fixes the order: the session is judged before the fields.
  const Case cases[] = {
      {"over, a registration", endSessions, comm::kFnRegister,
       {{716, free}, {605, "999000000001"}, {692, "GSYH"}, {693, "6222000000000001"}}, comm::kCodeSessionExpired},
      {"over, a deletion", endSessions, comm::kFnUnregister,
       {{716, registered}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}}, comm::kCodeSessionExpired},
      {"over, a registration missing its bank", endSessions, comm::kFnRegister,
       {{716, free}, {605, "999000000001"}, {693, "6222000000000001"}}, comm::kCodeSessionExpired},
      {"over, a registration at an unknown bank", endSessions, comm::kFnRegister,
       {{716, free}, {605, "999000000001"}, {692, "XXXX"}, {693, "6222000000000001"}}, comm::kCodeSessionExpired},
      {"without a branch, a registration", dropBranches, comm::kFnRegister,
       {{716, free}, {605, "999000000001"}, {692, "GSYH"}, {693, "6222000000000001"}}, kCodeNoBranchPermitted},
      {"without a branch, a deletion", dropBranches, comm::kFnUnregister,
       {{716, registered}, {605, "999000000003"}, {692, "GSYH"}, {693, "6222000000000003"}}, kCodeNoBranchPermitted},
  };
  const std::string before = Joined("SELECT ZJZH || YHDM FROM tCGZHDY ORDER BY ZJZH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back the branch that the case before may have taken away. The delete comes first so
    // that exactly one row results whether or not one was there.
    Exec("DELETE FROM tCZYYYB WHERE CZY = 'op0101'; INSERT INTO tCZYYYB (CZY, YYB) VALUES ('op0101', '0101')");
    // A new login for each case, since endSessions removes the rows of tCZYHH for all operators.
    auto session = LoggedIn(kOneBranchOperator);
    // Shows that the session is good and has its branch before the change, so the refusal that
    // follows can be put down to the change. It also gives the server a chance to remember that
    // state, which it must not rely on afterwards.
    ASSERT_EQ(Send(*session, comm::kFnDepositoryBank, {{716, free}}).end.code, 0);
    c.change();
    // MakeRequest takes an initializer list, which cannot be built from a vector at run time, so
    // the request starts empty and the fields are added one by one.
    comm::Request request = MakeRequest(c.function, {});
    for (const auto& [tag, text] : c.fields) request.AddText(tag, text);  // ASCII: the same in GBK
    const Answer answer = Call(*session, request);
    EXPECT_EQ(answer.end.code, c.code) << answer.Text();
    EXPECT_EQ(Joined("SELECT ZJZH || YHDM FROM tCGZHDY ORDER BY ZJZH"), before);
    // A second request tells the two refusals apart. After an expired session the operator is
    // logged out and gets kCodeNotLoggedIn; without a branch the session lives on and the question
    // is answered with 0.
    const int32_t next = Send(*session, comm::kFnPermittedBranches, {}).end.code;
    EXPECT_EQ(next, c.code == comm::kCodeSessionExpired ? kCodeNotLoggedIn : 0);
  }
}

// The branches a registration is judged by are the operator's as they
// stand at the request, however they changed since the last one.
TEST_F(RegistrationTest, ARegistrationIsJudgedByTheBranchesAsTheyStandNow) {
  auto session = LoggedIn(kOneBranchOperator);
  const Fields inBranch0202 = {{716, "020299990002"}, {605, "999000000002"}, {692, "GSYH"}, {693, "6222000000000002"}};
  // Establishes that the branch is closed to this operator at first. The same session is used
  // throughout, so the later answers cannot come from a new login.
  EXPECT_EQ(Send(*session, comm::kFnRegister, inBranch0202).end.code, kCodeUnknownFundAccount);
  Exec("INSERT INTO tCZYYYB (CZY, YYB) VALUES ('op0101', '0202')");
  EXPECT_EQ(Send(*session, comm::kFnRegister, inBranch0202).end.code, 0);
  // at() throws on the empty vector of a missing row, which fails the test, where [] would read
  // out of bounds.
  EXPECT_EQ(Registered("020299990002").at(2), "GSYH");
  Exec("DELETE FROM tCZYYYB WHERE CZY = 'op0101' AND YYB = '0202'");
  const Answer refused = Send(*session, comm::kFnUnregister,
                              {{716, "020299990002"}, {605, "999000000002"}, {692, "GSYH"}, {693, "6222000000000002"}});
  // With the branch gone again, the operator is told that nothing is registered, although the row
  // made a moment ago is still there, as the next check shows.
  EXPECT_EQ(refused.end.code, kCodeNotRegistered) << refused.Text();
  EXPECT_FALSE(Registered("020299990002").empty());
}

TEST_F(RegistrationTest, OperatorsRegisteringAtTheSameTimeWaitForEachOther) {
  // Takes 60 open accounts without a correspondence. An account held in two currencies has two
  // rows, so the grouping keeps it from being drawn twice. The IS NOT NULL matters: if the inner
  // list held a NULL, NOT IN would be true for no account and the result would be empty.
  const auto free = Table(
      "SELECT ZJZH, min(KHH) FROM tZJZH WHERE ZHZT <> 3 AND ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL)"
      " GROUP BY ZJZH ORDER BY ZJZH LIMIT 60");
  ASSERT_EQ(free.size(), 60u);
  const std::string before = Scalar("SELECT count(*) FROM tCGZHDY");
  auto first = LoggedIn();
  auto second = LoggedIn();
  // Starts at 1, so an entry that was never filled in does not pass for the success code 0.
  std::vector<int32_t> codes(free.size(), 1);
  // One thread takes the indexes 0, 2 to 58 and the other 1, 3 to 59. They thus share neither an
  // account nor an element of `codes`, which needs no lock, and what they compete for is the right
  // to write to the database.
  auto work = [&](comm::ServiceSession& session, size_t parity) {
    for (size_t i = parity; i < free.size(); i += 2) {
      codes[i] = Send(session, comm::kFnRegister, {{716, free[i][0]}, {605, free[i][1]}, {692, "GSYH"}, {693, "6222"}}).end.code;
    }
  };
  // std::thread copies its arguments, so the sessions are passed with std::ref; both outlive the
  // threads, which are joined below.
  std::thread a(work, std::ref(*first), 0);
  std::thread b(work, std::ref(*second), 1);
  a.join();
  b.join();
  // Read only after both joins. Each registration must have succeeded: waiting for the other
  // operator is allowed, a database error because of it is not.
  EXPECT_EQ(codes, std::vector<int32_t>(free.size(), 0));
  EXPECT_EQ(std::stoi(Scalar("SELECT count(*) FROM tCGZHDY")), std::stoi(before) + 60);
}

}  // namespace
}  // namespace movara::server::testing
