// The migration ledger: the journal of every 203306 and 203307 answered,
// the batches carried by their sessions, the report and its request under
// the branch permissions, and the commands that print them.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/ledger/LedgerCommands.h"
#include "server/ledger/Report.h"
#include "server/store/Store.h"
#include "tests/support/LedgerFigures.h"
#include "tests/support/StoreAccess.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace movara::server::testing {
namespace {

using Fields = std::initializer_list<std::pair<int32_t, std::string>>;
using TextRows = std::vector<std::vector<std::string>>;

class LedgerTest : public ServerTest {
 protected:
  // Goes through Call, so the answer comes back with its packages and its end gathered, and tests
  // can check code, text and rows from one value.
  Answer Send(comm::ServiceSession& session, int32_t function, Fields fields) {
    return Call(session, MakeRequest(function, fields));
  }

  // Opens a batch on `session`; its number.
  std::string OpenBatch(comm::ServiceSession& session, const char* bank = "GSYH", const char* kind = "export") {
    // The three rows announced here are the total that CloseBatch accounts for. The file name
    // holds characters outside ASCII, so the tests that read it back also check its encoding.
    const Answer opened = Send(session, comm::kFnOpenBatch,
                               {{comm::kTagBank, bank}, {comm::kTagBatchKind, kind},
                                {comm::kTagFileName, "/data/批量.DAT"}, {comm::kTagRowCount, "3"}});
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns
    // one. A failure is therefore recorded here and the caller receives an empty string.
    EXPECT_EQ(opened.end.code, 0) << opened.Text();
    const comm::Field* number = opened.packages.empty() ? nullptr : opened.packages[0].Find(comm::kTagBatch);
    return number != nullptr && number->kind == comm::Field::Kind::Integer ? std::to_string(number->integer)
                                                                            : std::string();
  }

  Answer CloseBatch(comm::ServiceSession& session, const std::string& batch) {
    // The counts add up to the three rows announced: 2 registered, 1 refused, 0 not found. Size
    // and digest are sent together because one without the other is refused; the 64 letters have
    // the length of a SHA-256 digest in hexadecimal.
    return Send(session, comm::kFnCloseBatch,
                {{comm::kTagBatch, batch}, {comm::kTagWrittenCount, "2"}, {comm::kTagRegisteredCount, "2"},
                 {comm::kTagRefusedCount, "1"}, {comm::kTagNotFoundCount, "0"}, {comm::kTagFileBytes, "628"},
                 {comm::kTagFileDigest, std::string(64, 'c')}});
  }

  // A fund account of `branch` in one currency, open and without a
  // correspondence or a deletion; its customer number in `customer`.
  std::string FreeAccount(const char* branch, std::string& customer, int skip = 0) {
    // The order by account number makes skip pick different accounts, 0 the first and 1 the
    // second. A registered account drops out of this list, so a test that needs several must fetch
    // them all before it registers one; otherwise the positions shift. The last condition leaves
    // out accounts held in more than one currency.
    const TextRows rows = Table(
        "SELECT A.ZJZH, A.KHH FROM tZJZH A WHERE A.YYB = '" + std::string(branch) +
        "' AND A.ZHZT = 0 AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)"
        " AND NOT EXISTS (SELECT 1 FROM tCGZHDYSC D WHERE D.ZJZH = A.ZJZH)"
        " AND (SELECT count(*) FROM tZJZH B WHERE B.ZJZH = A.ZJZH) = 1 ORDER BY A.ZJZH");
    EXPECT_GT(rows.size(), static_cast<size_t>(skip));
    // The expectation above records a failure but goes on, so this return keeps the index below
    // within the rows.
    if (rows.size() <= static_cast<size_t>(skip)) return {};
    customer = rows[skip][1];
    return rows[skip][0];
  }

  // The journal as the database holds it, in the order written.
  TextRows Journal() {
    // Tests address these columns by position: 6 is the answered code, 7 the batch, 8 the branch.
    // The time column SJ is left out because its value cannot be foretold.
    return Table("SELECT GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, PCH, YYB, CZY, DZ FROM tCGZHRZ ORDER BY XH");
  }

  // Each call opens a reader of its own and so sees what has been committed by then. std::nullopt
  // as scope means every branch, a list means just the branches in it.
  Report ReadAll(const BranchScope& scope) {
    std::string error;
    std::unique_ptr<store::Connection> db = Database().OpenReader(error);
    Report report;
    // The test of db comes first, so a reader that did not open is reported with its error and
    // never dereferenced.
    EXPECT_TRUE(db && ReadReport(*db, scope, report, error)) << error;
    return report;
  }
};

void ExpectSameFigures(const std::vector<BranchFigures>& got, const std::map<std::string, BranchFigures>& want) {
  // Equal sizes together with the lookup below catch both a branch missing from the report and one
  // too many.
  ASSERT_EQ(got.size(), want.size());
  for (const BranchFigures& f : got) {
    const auto expected = want.find(f.branch);
    ASSERT_NE(expected, want.end()) << f.branch;
    const BranchFigures& e = expected->second;
    EXPECT_EQ(std::vector<int64_t>({f.accounts, f.unregistered, f.registered, f.confirmed, f.deleted, f.refused}),
              std::vector<int64_t>({e.accounts, e.unregistered, e.registered, e.confirmed, e.deleted, e.refused}))
        << "branch " << f.branch;
    // Each account stands in exactly one of three states, so these add up to the total. Deleted
    // and refused stay out of the sum: an account deleted earlier is unregistered now, and a
    // refusal moves no account.
    EXPECT_EQ(f.accounts, f.unregistered + f.registered + f.confirmed) << f.branch;
  }
}

TEST_F(LedgerTest, EveryRegistrationAndDeletionAnsweredHasItsRowAsItWasAnswered) {
  std::string customer;
  const std::string account = FreeAccount("0101", customer);
  const std::string branch = Scalar("SELECT min(YYB) FROM tZJZH WHERE ZJZH = '" + account + "'");
  auto session = LoggedIn();
  const std::string batch = OpenBatch(*session);
  ASSERT_FALSE(batch.empty());
  // One request with the code it must be answered with; inBatch tells whether its journal row must
  // carry the batch number.
  struct Step {
    int32_t function;
    std::vector<std::pair<int32_t, std::string>> fields;
    int32_t code;
    bool inBatch;
  };
  const std::string tooLong = account + "123456";  // refused for its width, kept cut to its column
  // The order matters, as each step meets what the earlier ones left. Step 1 repeats step 0 and is
  // answered 0 again; step 2 is refused because the account is already registered at GSYH; step 5
  // adds a depository account; step 6 names another customer; step 7 deletes and step 8 repeats
  // the deletion, again with 0. Repeats and refusals have rows as well.
  const std::vector<Step> steps = {
      {comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "6222020000000001"}}, 0, true},
      {comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "6222020000000001"}}, 0, true},
      {comm::kFnRegister, {{716, account}, {605, customer}, {692, "JSYH"}, {693, "6222020000000001"}},
       kCodeAlreadyRegistered, true},
      {comm::kFnRegister, {{716, account}, {692, "GSYH"}, {693, "6222020000000001"}}, kCodeMissingCustomer, true},
      {comm::kFnRegister, {{716, "019999999999"}, {605, customer}, {692, "GSYH"}, {693, "1"}}, kCodeUnknownFundAccount,
       true},
      {comm::kFnRegister,
       {{716, account}, {605, customer}, {692, "GSYH"}, {693, "6222020000000001"}, {1566, "CG0001"}}, 0, false},
      {comm::kFnUnregister, {{605, "999999999999"}, {716, account}, {692, "GSYH"}, {693, "6222020000000001"}},
       kCodeOtherCustomer, false},
      {comm::kFnUnregister, {{605, customer}, {716, account}, {692, "GSYH"}, {693, "6222020000000001"}}, 0, false},
      {comm::kFnUnregister, {{605, customer}, {716, account}, {692, "GSYH"}, {693, "6222020000000001"}}, 0, false},
      {comm::kFnUnregister, {{605, customer}, {716, tooLong}, {692, "GSYH"}}, kCodeFieldTooLong, false},
  };
  TextRows expected;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // The batch ends between steps 4 and 5: the first five rows carry its number and the last five
    // an empty one, though the session stays the same.
    if (i == 5) {
      ASSERT_EQ(CloseBatch(*session, batch).end.code, 0);
    }
    comm::Request request = MakeRequest(step.function, {});
    std::map<int32_t, std::string> sent;
    for (const auto& [tag, text] : step.fields) {
      // MakeRequest takes an initializer list, which cannot be built from a vector at run time, so
      // each field is made in a request of its own and moved over.
      request.fields.push_back(MakeRequest(0, {{tag, text}}).fields.front());
      sent[tag] = text;
    }
    const Answer answer = Call(*session, request);
    ASSERT_EQ(answer.end.code, step.code) << "step " << i << ": " << answer.Text();
    // The journal keeps at most 14 characters of the fund account. With a 12-digit 010100000001,
    // the last step sends 010100000001123456 and the row holds 01010000000112; shorter numbers
    // pass unchanged.
    const std::string fund = sent[716].substr(0, 14);
    // The branch is looked up for the number as kept. min over no rows gives NULL, which arrives
    // as an empty string, just as the journal shows it.
    const std::string fundBranch = Scalar("SELECT min(YYB) FROM tZJZH WHERE ZJZH = '" + fund + "'");
    // The order is that of Journal's columns. A tag the step did not send is created empty by the
    // map's operator[], which matches the empty column of a field left out, such as the customer
    // in step 3.
    expected.push_back({std::to_string(step.function), fund, sent[605], sent[692], sent[693], sent[1566],
                        std::to_string(step.code), step.inBatch ? batch : "", fundBranch, kAllBranchesOperator,
                        "test"});
  }
  EXPECT_EQ(expected[0][8], branch);
  EXPECT_EQ(expected[4][8], "") << "a fund account that does not exist has no branch";
  // What the session itself refused reached no handler and has no row.
  auto ended = LoggedIn(kNoBranchOperator);
  EXPECT_EQ(Send(*ended, comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "1"}}).end.code,
            kCodeNoBranchPermitted);
  EXPECT_EQ(Send(*NewSession(), comm::kFnUnregister, {{605, customer}, {716, account}, {692, "GSYH"}}).end.code,
            kCodeNotLoggedIn);
  // The whole table is compared, so the ten steps must have ten rows in this order and the two
  // requests refused just above must have added none.
  EXPECT_EQ(Journal(), expected);
}

TEST_F(LedgerTest, JournalRowsCannotBeChangedOrRemovedNorGivenAnotherBranch) {
  std::string customer;
  const std::string account = FreeAccount("0101", customer);
  auto session = LoggedIn();
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "1"}}).end.code, 0);
  // One known row to compare with after each attempt; without it an unchanged empty table would
  // prove nothing.
  const TextRows before = Journal();
  ASSERT_EQ(before.size(), 1u);
  std::string error;
  // Through the server's own read-write connection, as the engine's role.
  for (const char* change : {"UPDATE tCGZHRZ SET FHM = -1", "DELETE FROM tCGZHRZ", "UPDATE tCGZHRZ SET YYB = '0202'"}) {
    EXPECT_FALSE(test::ExecOn(path_, change, error)) << change;
  }
  // Through request 400001, whatever the statement.
  for (const char* sql : {"SELECT * FROM tCGZHRZ", "DELETE FROM tCGZHRZ", "UPDATE tCGZHRZ SET FHM = 0",
                          "SELECT A.ZJZH FROM tZJZH A WHERE A.ZJZH IN (SELECT ZJZH FROM tCGZHRZ)"}) {
    for (const char* area : {"ACCOUNT", "CUSTOMER"}) {
      // Both areas are tried because each may read different tables. The last statement hides the
      // journal in a subquery behind a table that the account area does read.
      EXPECT_LT(Query(*session, area, sql).end.code, 0) << area << ": " << sql;
    }
  }
  if (OnPostgres()) {
    // PostgreSQL treats TRUNCATE as a right of its own, and it fires no row triggers for deletion,
    // so a refused DELETE says nothing about it.
    EXPECT_FALSE(test::ExecOn(path_, "TRUNCATE tCGZHRZ", error));
    // The query roles may not even read it; the owner's INSERT gives the
    // fund account's branch whatever it was given.
    const std::string owner = Scalar("SELECT current_user");
    // A control: the role exists, can be taken on and reads an ordinary table. The refusals below
    // then come from the rights on the journal and not from a failing SET ROLE.
    ASSERT_TRUE(test::ExecOn(path_, "SET ROLE " + owner + "_account; SELECT count(*) FROM tZJZH", error)) << error;
    for (const char* role : {"_query", "_account", "_customer"}) {
      EXPECT_FALSE(test::ExecOn(path_, "SET ROLE " + owner + role + "; SELECT count(*) FROM tCGZHRZ", error)) << role;
      EXPECT_FALSE(test::ExecOn(path_, "SET ROLE " + owner + role + "; DELETE FROM tCGZHRZ", error)) << role;
    }
    // Compared before the INSERT below, which succeeds here and adds a second row.
    EXPECT_EQ(Journal(), before);
    ASSERT_TRUE(test::ExecOn(path_,
                             "INSERT INTO tCGZHRZ (SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, YYB) VALUES "
                             "(1, 'x', 'x', 203306, '" + account + "', 'x', 'GSYH', '', '', 0, '0202')",
                             error))
        << error;
    // The row was sent with 0202 for an account of 0101, and the stored branch is the account's.
    // Reports are scoped by branch, so a wrong one would show the row to the wrong operators.
    EXPECT_EQ(Scalar("SELECT YYB FROM tCGZHRZ WHERE CZY = 'x'"), "0101");
  } else {
    EXPECT_EQ(Journal(), before);
    // On this engine the same INSERT with a branch that is not the account's is refused outright
    // instead of being corrected.
    EXPECT_FALSE(test::ExecOn(path_,
                              "INSERT INTO tCGZHRZ (SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, YYB) VALUES "
                              "(1, 'x', 'x', 203306, '" + account + "', 'x', 'GSYH', '', '', 0, '0202')",
                              error));
  }
  // Just the first row is compared, since on PostgreSQL the table now holds the inserted one too.
  EXPECT_EQ(Journal().front(), before.front());
}

TEST_F(LedgerTest, ABatchIsCarriedByItsSessionAloneUntilItIsClosed) {
  std::string first, second, third, fourth;
  // All four accounts are taken before the first registration, because each registration removes
  // an account from the list that skip counts through.
  const std::string a = FreeAccount("0101", first, 0);
  const std::string b = FreeAccount("0101", second, 1);
  const std::string c = FreeAccount("0101", third, 2);
  const std::string d = FreeAccount("0101", fourth, 3);
  auto opener = LoggedIn();
  auto other = LoggedIn(kOneBranchOperator);
  const std::string batch = OpenBatch(*opener);
  // Registers an account and returns the batch number in its journal row. Each account is
  // registered once in this test, so the query finds a single row.
  const auto registerOn = [&](comm::ServiceSession& session, const std::string& account, const std::string& customer) {
    EXPECT_EQ(Send(session, comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "1"}}).end.code, 0);
    return Scalar("SELECT PCH FROM tCGZHRZ WHERE ZJZH = '" + account + "'");
  };
  EXPECT_EQ(registerOn(*opener, a, first), batch);
  EXPECT_EQ(registerOn(*other, b, second), "") << "another session's registration carries no batch";
  // Both halves of the rule: the right number from another session is refused, and so is the
  // opener with a number that is not its own.
  EXPECT_EQ(CloseBatch(*other, batch).end.code, kCodeNotSessionBatch);
  EXPECT_EQ(CloseBatch(*opener, std::to_string(std::stoll(batch) + 1)).end.code, kCodeNotSessionBatch);
  // The session's row names its batch, on whichever connection carries it.
  EXPECT_EQ(Scalar("SELECT PCH FROM tCZYHH WHERE CZY = 'op'"), batch);
  ASSERT_EQ(CloseBatch(*opener, batch).end.code, 0);
  EXPECT_EQ(registerOn(*opener, c, third), "");
  EXPECT_EQ(CloseBatch(*opener, batch).end.code, kCodeNotSessionBatch) << "a batch closes once";
  // The figures are those CloseBatch sent, 2 written, 2 registered, 1 refused, 0 not found and 628
  // bytes, followed by what OpenBatch had stored. A later refused close must not have altered
  // them.
  EXPECT_EQ(Table("SELECT JSSJ IS NOT NULL, XRS, DJS, JJS, WZS, WJDX, WJHX, WJM, LX, HS, YHDM FROM tCGPC WHERE PCH = " +
                  batch),
            (TextRows{{"1", "2", "2", "1", "0", "628", std::string(64, 'c'), "/data/批量.DAT", "export", "3", "GSYH"}}));
  // A batch whose desktop went away stays open; the session's next one
  // leaves it so.
  const std::string left = OpenBatch(*opener, "XYYH", "import");
  const std::string next = OpenBatch(*opener, "XYYH", "import");
  // The second opening replaces the first as the session's batch, so the registration goes to the
  // newer number.
  EXPECT_EQ(registerOn(*opener, d, fourth), next);
  const Report report = ReadAll(std::nullopt);
  ASSERT_EQ(report.batches.size(), 3u);
  EXPECT_TRUE(report.batches[0].closedMs && report.batches[0].bytes == 628 && report.batches[0].written == 2);
  // Batches 1 and 2 were opened and never closed. Their counts come with the close, so the report
  // has none for them.
  for (size_t open : {1u, 2u}) {
    EXPECT_FALSE(report.batches[open].closedMs);
    EXPECT_FALSE(report.batches[open].written || report.batches[open].registered || report.batches[open].bytes);
  }
  // The report lists the batches in the order they were opened here, which is what the indexes
  // above rely on.
  EXPECT_EQ(std::to_string(report.batches[1].batch), left);
}

TEST_F(LedgerTest, BatchRequestsWithoutTheirFieldsAreRefused) {
  auto session = LoggedIn();
  struct Case {
    const char* what;
    int32_t function;
    Fields fields;
    int32_t code;
  };
  // Each case spoils one thing and keeps the rest valid, so the code can be traced to it. The 256
  // letters are one byte past the limit. The last case sends neither size nor digest and still
  // gets as far as the check of the session's batch, so both may be left out together.
  const Case cases[] = {
      {"no kind", comm::kFnOpenBatch, {{692, "GSYH"}, {9303, "F"}, {9304, "1"}}, kCodeBatchField},
      {"another kind", comm::kFnOpenBatch, {{692, "GSYH"}, {9302, "both"}, {9303, "F"}, {9304, "1"}}, kCodeBatchField},
      {"no file", comm::kFnOpenBatch, {{692, "GSYH"}, {9302, "export"}, {9304, "1"}}, kCodeBatchField},
      {"a file name past 255 bytes", comm::kFnOpenBatch,
       {{692, "GSYH"}, {9302, "export"}, {9303, std::string(256, 'f')}, {9304, "1"}}, kCodeBatchField},
      {"a negative count", comm::kFnOpenBatch, {{692, "GSYH"}, {9302, "export"}, {9303, "F"}, {9304, "-1"}},
       kCodeBatchField},
      {"no bank", comm::kFnOpenBatch, {{9302, "export"}, {9303, "F"}, {9304, "1"}}, kCodeMissingBank},
      {"an unknown bank", comm::kFnOpenBatch, {{692, "XXXX"}, {9302, "export"}, {9303, "F"}, {9304, "1"}},
       kCodeUnknownBank},
      {"a close without counts", comm::kFnCloseBatch, {{9301, "1"}}, kCodeBatchField},
      {"a size without its digest", comm::kFnCloseBatch,
       {{9301, "1"}, {9305, "1"}, {9306, "1"}, {9307, "0"}, {9308, "0"}, {9309, "10"}}, kCodeBatchField},
      {"a digest that is none", comm::kFnCloseBatch,
       {{9301, "1"}, {9305, "1"}, {9306, "1"}, {9307, "0"}, {9308, "0"}, {9309, "10"}, {9310, "abc"}},
       kCodeBatchField},
      {"a batch never opened", comm::kFnCloseBatch, {{9301, "1"}, {9305, "1"}, {9306, "1"}, {9307, "0"}, {9308, "0"}},
       kCodeNotSessionBatch},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(*session, c.function, c.fields);
    EXPECT_EQ(answer.end.code, c.code) << c.what << ": " << answer.Text();
    // A refusal must also carry a text, as the code alone tells an operator nothing.
    EXPECT_FALSE(answer.Text().empty()) << c.what;
  }
  // The refused openings must have left no row behind, not even a partly filled one.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGPC"), "0");
  // The fields are complete here, so the missing login is the reason for the refusal.
  EXPECT_EQ(Send(*NewSession(), comm::kFnOpenBatch, {{692, "GSYH"}, {9302, "export"}, {9303, "F"}, {9304, "1"}}).end.code,
            kCodeNotLoggedIn);
}

TEST_F(LedgerTest, TheReportCountsEachFundAccountOnceAndFollowsEveryChange) {
  // An account held in two currencies in two branches counts once, under
  // the lesser branch; one closed in every currency not at all.
  Exec("INSERT INTO tZJZH VALUES ('020199990001', '999000000001', '张三', '0201', 'RMB', 1, 0),"
       " ('020199990001', '999000000001', '张三', '0102', 'USD', 1, 3);"
       "INSERT INTO tZJZH VALUES ('010199990002', '999000000002', '李四', '0101', 'RMB', 1, 3),"
       " ('010199990002', '999000000002', '李四', '0101', 'USD', 1, 3);");
  // Counts the figures afresh from the rows through a separate test helper, so the report is
  // checked against a second way of counting. It is called again after the changes, because the
  // expected figures move with them.
  const auto expectedNow = [&] {
    std::map<std::string, BranchFigures> figures;
    std::string error;
    EXPECT_TRUE(test::FiguresFromRows(path_, figures, error)) << error;
    return figures;
  };
  ExpectSameFigures(ReadAll(std::nullopt).branches, expectedNow());
  // Reads a new report on each call, so the figures are those after the latest request. A branch
  // without a row fails the test and yields zeros.
  const auto figuresOf = [&](const std::string& branch) {
    for (const BranchFigures& f : ReadAll(std::nullopt).branches)
      if (f.branch == branch) return f;
    ADD_FAILURE() << "no row for " << branch;
    return BranchFigures{};
  };
  std::string customer;
  const std::string account = FreeAccount("0102", customer);
  auto session = LoggedIn();
  // Taken before the first request; the checks below are differences from it, so they hold
  // whatever the demo data contains.
  const BranchFigures start = figuresOf("0102");
  const auto send = [&](int32_t function, Fields fields) { return Send(*session, function, fields).end.code; };
  // With start as (unregistered u, registered r, confirmed c), this registration without a
  // depository account gives (u-1, r+1, c). The next, with one, gives (u-1, r, c+1), and the
  // deletion returns to (u, r, c).
  ASSERT_EQ(send(comm::kFnRegister, {{716, account}, {605, customer}, {692, "XYYH"}, {693, "6222"}}), 0);
  BranchFigures now = figuresOf("0102");
  EXPECT_EQ(now.unregistered, start.unregistered - 1);
  EXPECT_EQ(now.registered, start.registered + 1);
  ASSERT_EQ(send(comm::kFnRegister, {{716, account}, {605, customer}, {692, "XYYH"}, {693, "6222"}, {1566, "CG9"}}), 0);
  now = figuresOf("0102");
  EXPECT_EQ(now.registered, start.registered);
  EXPECT_EQ(now.confirmed, start.confirmed + 1);
  ASSERT_EQ(send(comm::kFnRegister, {{716, account}, {605, customer}, {692, "JSYH"}, {693, "6222"}}),
            kCodeAlreadyRegistered);
  ASSERT_EQ(send(comm::kFnUnregister, {{605, customer}, {716, account}, {692, "XYYH"}, {693, "6222"}}), 0);
  now = figuresOf("0102");
  EXPECT_EQ(now.confirmed, start.confirmed);
  EXPECT_EQ(now.unregistered, start.unregistered);
  EXPECT_EQ(now.deleted, start.deleted + 1);
  // The refusal and the deletion stay counted although the account is back where it began, while
  // the number of accounts has not moved.
  EXPECT_EQ(now.refused, start.refused + 1);
  EXPECT_EQ(now.accounts, start.accounts);
  ExpectSameFigures(ReadAll(std::nullopt).branches, expectedNow());
  // Per bank: the deletion and the refusal at the banks they named.
  std::map<std::string, BankFigures> banks;
  // Only the rows of the branch under test are kept, so the bank code alone is enough as key.
  for (const BankFigures& f : ReadAll(std::nullopt).banks)
    if (f.branch == "0102") banks[f.bank] = f;
  // At least one, since the demo data may already hold deletions or refusals at these banks.
  EXPECT_GE(banks["XYYH"].deleted, 1);
  EXPECT_GE(banks["JSYH"].refused, 1);
  int64_t refusedAtBanks = 0, deletedAtBanks = 0;
  for (const auto& [bank, f] : banks) {
    refusedAtBanks += f.refused;
    deletedAtBanks += f.deleted;
  }
  // The figures per bank must add up to the branch's own, so no deletion or refusal is lost or
  // counted at two banks.
  EXPECT_EQ(refusedAtBanks, now.refused);
  EXPECT_EQ(deletedAtBanks, now.deleted);
  // A scope has a row for each of its branches, and only those.
  const Report scoped = ReadAll(std::vector<std::string>{"0102", "0999"});
  // 0999 has no account and still gets a row of zeros because the scope names it; the rows per
  // bank exist for 0102 alone.
  ASSERT_EQ(scoped.branches.size(), 2u);
  EXPECT_EQ(scoped.branches[0].branch, "0102");
  EXPECT_EQ(scoped.branches[0].confirmed, now.confirmed);
  EXPECT_EQ(scoped.branches[1].branch, "0999");
  EXPECT_EQ(scoped.branches[1].accounts, 0);
  for (const BankFigures& f : scoped.banks) EXPECT_EQ(f.branch, "0102");
}

TEST_F(LedgerTest, TheProgressRequestAnswersTheOperatorsBranchesOnly) {
  std::string inside, outside;
  const std::string mine = FreeAccount("0101", inside);
  const std::string theirs = FreeAccount("0202", outside);
  auto all = LoggedIn();
  const std::string wide = OpenBatch(*all);
  // One account of 0101 and one of 0202 are registered in the same batch, so its journal spans two
  // branches and a narrow operator must get half of it.
  for (const auto& [account, customer] : {std::pair{mine, inside}, std::pair{theirs, outside}}) {
    ASSERT_EQ(Send(*all, comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "1"}}).end.code, 0);
  }
  auto narrow = LoggedIn(kOneBranchOperator);
  const std::string own = OpenBatch(*narrow, "XYYH", "import");
  // Asks for one part of the ledger and parses its rows. The batch tag is sent just when a number
  // is given, as a journal request needs it and the other parts are asked without it.
  const auto part = [&](comm::ServiceSession& session, const char* name, const std::string& batch = {}) {
    const Answer answer = batch.empty() ? Send(session, comm::kFnLedger, {{comm::kTagLedgerPart, name}})
                                        : Send(session, comm::kFnLedger, {{comm::kTagLedgerPart, name},
                                                                          {comm::kTagBatch, batch}});
    Rows rows;
    EXPECT_TRUE(ParseRows(answer, rows)) << name << ": " << answer.Text();
    return rows;
  };
  const Rows branches = part(*narrow, "branches");
  // The direct read with the same scope gives the figures that the request must answer.
  const Report expected = ReadAll(std::vector<std::string>{"0101"});
  ASSERT_EQ(branches.rows.size(), 1u);
  EXPECT_EQ(branches.Text(0, "营业部"), "0101");
  EXPECT_EQ(branches.Integer(0, "资金帐户数"), expected.branches[0].accounts);
  EXPECT_EQ(branches.Integer(0, "已登记"), expected.branches[0].registered);
  const Rows banks = part(*narrow, "banks");
  for (size_t i = 0; i < banks.rows.size(); ++i) EXPECT_EQ(banks.Text(i, "营业部"), "0101");
  // The batch of an operator of every branch is not one of 0101's; its own is.
  const Rows narrowBatches = part(*narrow, "batches");
  ASSERT_EQ(narrowBatches.rows.size(), 1u);
  EXPECT_EQ(std::to_string(narrowBatches.Integer(0, "批次")), own);
  // The text means not finished: this batch was opened above and never closed.
  EXPECT_EQ(narrowBatches.Text(0, "状态"), "未结束");
  EXPECT_EQ(part(*all, "batches").rows.size(), 2u);
  // The journal of the wide batch holds the rows of 0101 alone for 0101.
  const Rows journal = part(*narrow, "journal", wide);
  ASSERT_EQ(journal.rows.size(), 1u);
  EXPECT_EQ(journal.Text(0, "资金帐号"), mine);
  EXPECT_EQ(journal.Text(0, "批次"), wide);
  EXPECT_EQ(part(*all, "journal", wide).rows.size(), 2u);
  EXPECT_EQ(Send(*narrow, comm::kFnLedger, {{comm::kTagLedgerPart, "everything"}}).end.code, kCodeUnknownLedgerPart);
  // The journal is asked for per batch, so a request without a number is refused rather than
  // answered with all rows.
  EXPECT_EQ(Send(*narrow, comm::kFnLedger, {{comm::kTagLedgerPart, "journal"}}).end.code, kCodeBatchField);
  EXPECT_EQ(Send(*LoggedIn(kNoBranchOperator), comm::kFnLedger, {{comm::kTagLedgerPart, "branches"}}).end.code,
            kCodeNoBranchPermitted);
}

// The keys of each JSON object of `text`, in order, one list per object.
std::vector<std::vector<std::string>> JsonKeys(const std::string& text) {
  std::vector<std::vector<std::string>> objects;
  // Matches an object that contains no other braces, which skips the outer object around the lists
  // and finds the rows inside. For {"a":1,"b":null} the keys are a and b. A value holding a brace
  // would break the match.
  const std::regex object(R"(\{("[a-z_0-9]+":[^{}]*)\})");
  const std::regex key(R"re("([a-z_0-9]+)":)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), object); it != std::sregex_iterator(); ++it) {
    // Copied into a named string because the key iterator keeps pointing into it; a temporary
    // would be gone before the loop reads it.
    const std::string body = (*it)[1];
    auto& keys = objects.emplace_back();
    for (auto k = std::sregex_iterator(body.begin(), body.end(), key); k != std::sregex_iterator(); ++k) {
      keys.push_back((*k)[1]);
    }
  }
  return objects;
}

TEST_F(LedgerTest, TheCommandsPrintEachFormatWithExactlyItsColumns) {
  std::string customer;
  const std::string account = FreeAccount("0101", customer);
  auto session = LoggedIn();
  const std::string batch = OpenBatch(*session);
  // The bank account holds a comma and quotes, so the CSV below has to quote the field and double
  // the quotes within.
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, "1,\"2\""}}).end.code, 0);
  // Closed before the next request, so the registration carries the batch and the refusal after it
  // carries none.
  ASSERT_EQ(CloseBatch(*session, batch).end.code, 0);
  ASSERT_EQ(Send(*session, comm::kFnRegister, {{716, account}, {605, customer}, {692, "JSYH"}, {693, "1"}}).end.code,
            kCodeAlreadyRegistered);
  // Runs a command on this test's database, checks its exit status and returns what it printed.
  // The output is empty text if the command wrote nothing.
  const auto run = [&](auto command, std::map<std::string, std::string> options, int status = 0) {
    options["db"] = path_;
    std::ostringstream out;
    std::string error;
    EXPECT_EQ(command(options, out, error), status) << error;
    return out.str();
  };
  const std::vector<std::string> branchKeys = {"branch",    "accounts", "unregistered", "registered",
                                               "confirmed", "deleted",  "refused"};
  const std::vector<std::string> bankKeys = {"branch", "bank", "registered", "confirmed", "deleted", "refused"};
  const std::vector<std::string> batchKeys = {"batch",      "time",       "operator",  "bank",    "kind",
                                              "file",       "rows",       "registered", "refused", "not_found",
                                              "written",    "bytes",      "sha256"};
  const std::string json = run(RunReportCommand, {{"format", "json"}});
  EXPECT_EQ(json.rfind("{\"branches\": [", 0), 0u) << json;
  // The three lists follow one another in a fixed order, so these positions cut the output into
  // one piece for each list, to be checked against its own keys.
  const size_t banksAt = json.find("\"banks\": ["), batchesAt = json.find("\"batches\": [");
  ASSERT_LT(banksAt, batchesAt);
  for (const auto& [piece, keys] : {std::pair{json.substr(0, banksAt), branchKeys},
                                    std::pair{json.substr(banksAt, batchesAt - banksAt), bankKeys},
                                    std::pair{json.substr(batchesAt), batchKeys}}) {
    const auto objects = JsonKeys(piece);
    // Without this a list with no objects would pass, as the loop below would have nothing to
    // compare.
    EXPECT_FALSE(objects.empty()) << piece;
    for (const auto& object : objects) EXPECT_EQ(object, keys);
  }
  EXPECT_NE(json.find("\"file\":\"/data/批量.DAT\""), std::string::npos) << "UTF-8 as it is";
  EXPECT_NE(json.find("\"sha256\":\"" + std::string(64, 'c') + "\""), std::string::npos);
  const std::string csv = run(RunReportCommand, {{"format", "csv"}, {"part", "batches"}});
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "batch,time,operator,bank,kind,file,rows,registered,refused,not_found,"
                                             "written,bytes,sha256");
  const std::string text = run(RunReportCommand, {{"part", "banks"}, {"branches", "0101"}});
  EXPECT_TRUE(std::regex_search(text, std::regex("^branch +bank +registered +confirmed +deleted +refused\n")))
      << text;
  // The refused registration named JSYH, so the row of that bank ends in 1 refusal even though the
  // account is registered at GSYH.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n0101 +JSYH +[0-9]+ +[0-9]+ +[0-9]+ +1\n"))) << text;

  const std::vector<std::string> journalKeys = {"time",     "operator",     "peer",
                                                "request",  "fund_account", "customer",
                                                "bank",     "bank_account", "depository_account",
                                                "code",     "batch"};
  const std::string rows = run(RunJournalCommand, {{"format", "json"}, {"fund-account", account}});
  const auto journal = JsonKeys(rows);
  // Two rows for this account: the registration in the batch and the refusal after it was closed.
  ASSERT_EQ(journal.size(), 2u) << rows;
  EXPECT_EQ(journal[0], journalKeys);
  // The closing brace in the search shows that batch is the last key; a row without a batch has
  // null there, not 0 or an empty string.
  EXPECT_NE(rows.find("\"batch\":" + batch + "}"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"code\":" + std::to_string(kCodeAlreadyRegistered) + ",\"batch\":null"), std::string::npos);
  EXPECT_TRUE(std::regex_search(rows, std::regex(R"("time":"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3}Z")")));
  const std::string quoted = run(RunJournalCommand, {{"format", "csv"}, {"batch", batch}});
  // The value 1,"2" is written as "1,""2""", with the field in quotes and each inner quote
  // doubled.
  EXPECT_NE(quoted.find(",\"1,\"\"2\"\"\","), std::string::npos) << quoted;
  EXPECT_EQ(std::count(quoted.begin(), quoted.end(), '\n'), 2) << "the header and the batch's one row";
  // A date no row can reach gives an empty list with status 0: finding nothing is not an error.
  EXPECT_EQ(run(RunJournalCommand, {{"format", "json"}, {"since", "2999-01-01"}}), "[]\n");
  for (const auto& bad : std::vector<std::map<std::string, std::string>>{
           {{"since", "2024-02-30"}}, {{"batch", "x"}}, {{"format", "xml"}}, {{"colour", "red"}}}) {
    // Status 2 stands for options that cannot be used: 30 February does not exist even in the leap
    // year 2024, x is no batch number, and xml and colour are unknown.
    run(RunJournalCommand, bad, 2);
  }
  run(RunReportCommand, {{"part", "customers"}}, 2);
  // A branch the firm does not have is refused by name, not reported as empty.
  std::ostringstream out;
  std::string error;
  // The second name has the letter O where a zero belongs. One valid branch beside it does not
  // help: the status is 1, the error quotes the name without the space after the comma, and
  // nothing is printed.
  EXPECT_EQ(RunReportCommand({{"db", path_}, {"branches", "0101, 01O2"}}, out, error), 1);
  EXPECT_NE(error.find("\"01O2\""), std::string::npos) << error;
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace movara::server::testing
