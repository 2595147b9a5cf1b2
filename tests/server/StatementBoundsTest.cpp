// Request 400001 under its bounds: running time (a single long step
// included), memory and temporary storage, the longest value, and a stop of
// the engine. Each runaway statement ends with its own code near its bound,
// never with success; the panel's statements run to their end however
// large the tables they join.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/sqlite/StatementBudget.h"
#include "server/store/Bounds.h"
#include "tests/server/CandidateStatements.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// L: one text of 4,096 characters; E: that text in rows without end.
constexpr const char* kEndlessLongTexts =
    "WITH RECURSIVE D(S) AS (SELECT 'a' UNION ALL SELECT S || S FROM D WHERE length(S) < 4096),"
    " L(S) AS (SELECT S FROM D WHERE length(S) = 4096),"
    " E(I, S) AS (SELECT 1, S FROM L UNION ALL SELECT I + 1, S FROM E) ";

std::string Repeated(const std::string& term, int times, const std::string& joiner) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? joiner : "") + term;
  return text;
}

class StatementBoundsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    EngineOptions options;
    options.statementMilliseconds = 1000;
    options.statementMemoryBytes = 16u << 20;
    OpenEngine(options);
  }
};

TEST_F(StatementBoundsTest, TheAccountingAllocatorIsSqlitesOwn) {
  if (OnPostgres()) GTEST_SKIP() << "SQLite's own allocator";
  EXPECT_TRUE(sqlite::StatementBudgetsEnforced());
}

TEST_F(StatementBoundsTest, RunawayStatementsEndNearTheirBoundWithTheirOwnCode) {
  // The code each engine ends the statement with; 0 where it is no runaway
  // (PostgreSQL keeps a recursive statement's rows in temporary files,
  // which reach their bound before the time does, and bounds no value's
  // length but by the statement's memory and time). On PostgreSQL a
  // statement that calls a function the area's roles may not call (+, ||,
  // length, trim, substr, pg_sleep, ...) is refused for it at once; the
  // runaways without one reach the same bounds there.
  struct Case {
    const char* what;
    std::string sql;
    int32_t sqlite;
    int32_t postgres;
    const char* area = "CUSTOMER";
  };
  // Texts that fit in a page, so that reading them takes no allocation.
  const std::string likes = Repeated("(CASE WHEN S LIKE T THEN 1 ELSE 0 END)", 400, " + ");
  const std::string manyLikes =
      "WITH RECURSIVE D(S) AS (SELECT 'a' UNION ALL SELECT S || S FROM D WHERE length(S) < 2048),"
      " P(S, T) AS (SELECT S, '%' || substr(S, 1, 1000) || 'b' FROM D WHERE length(S) = 2048) SELECT " +
      likes + " AS A, " + likes + " AS B, " + likes + " AS C FROM P";
  const Case cases[] = {
      {"endless rows", "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N) SELECT max(I) AS ZHZT FROM N",
       kCodeStatementTimeout, kCodeFunctionRefused},
      {"endless rows of one value", "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I FROM N) SELECT max(I) AS ZHZT FROM N",
       kCodeStatementTimeout, kCodeStatementMemory},
      {"trim over long texts", std::string(kEndlessLongTexts) + "SELECT max(length(trim(S, 'ba'))) AS N FROM E",
       kCodeStatementTimeout, kCodeFunctionRefused},
      // One row whose expressions take far longer than the bound: no step
      // ends before the deadline, so the check must come from inside.
      // (PostgreSQL looks for a cancel between rows, not inside one row's
      // expressions: there it ends when its row is done.)
      {"one row of long LIKEs", manyLikes, kCodeStatementTimeout, 0},
      {"a cross join", "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D, tZJZH E", kCodeStatementTimeout,
       kCodeStatementTimeout, "ACCOUNT"},
      {"a text doubled without end",
       "WITH RECURSIVE D(S) AS (SELECT 'x' UNION ALL SELECT S || S FROM D) SELECT max(length(S)) AS N FROM D",
       kCodeValueTooLong, kCodeFunctionRefused},
      {"64 Ki-character texts trimmed",
       "WITH RECURSIVE D(S) AS (SELECT 'x' UNION ALL SELECT S || S FROM D WHERE length(S) < 65536)"
       " SELECT max(length(trim(S, S || 'x'))) AS N FROM D",
       kCodeValueTooLong, 0},
      // (On PostgreSQL this sort reaches the bounds of time and of
      // temporary storage at about the same moment; the one of wider rows
      // below reaches the latter first.)
      {"a cross join sorted", "SELECT A.KHH, B.KHXM, C.DZ FROM tKHXX A, tKHXX B, tKHXX C ORDER BY C.DZ, B.KHXM",
       kCodeStatementMemory, 0},
      {"a growing recursive queue",
       "WITH RECURSIVE Q(I, S) AS (SELECT 1, 'x' UNION ALL SELECT Q.I + 1, Q.S || K.KHH FROM Q, tKHXX K"
       " WHERE length(Q.S) < 4000) SELECT count(*) AS N FROM Q",
       kCodeStatementMemory, kCodeFunctionRefused},
      {"a queue that grows by every customer",
       "WITH RECURSIVE Q(K) AS (SELECT KHH FROM tKHXX UNION ALL SELECT K.KHH FROM Q, tKHXX K)"
       " SELECT count(*) AS N FROM Q",
       kCodeStatementMemory, kCodeStatementMemory},
      {"distinct texts without end",
       std::string(kEndlessLongTexts) + "SELECT count(DISTINCT substr(S, 1, 1000) || I) AS N FROM E",
       kCodeStatementMemory, kCodeFunctionRefused},
      {"a sleep past the bound", "SELECT pg_sleep(5) AS N", 0, kCodeFunctionRefused},
      {"a sleep in every row", "SELECT pg_sleep(0.01) AS N FROM tKHXX", 0, kCodeFunctionRefused},
      // Rows at once, then one long step in the last row (the sleep is
      // evaluated after the sort).
      {"a sleep after the first rows",
       "SELECT KHH, CASE WHEN KHH = (SELECT max(KHH) FROM tKHXX) THEN pg_sleep(5)::text END AS KHXM FROM tKHXX"
       " ORDER BY KHH",
       0, kCodeFunctionRefused},
      // Rows at once, then one long step: the count of a cross join.
      {"a long step after the first rows",
       "SELECT KHH, NULL AS N FROM tKHXX UNION ALL SELECT NULL, count(*) FROM tKHXX A, tKHXX B, tKHXX C, tKHXX D",
       kCodeStatementTimeout, kCodeStatementTimeout},
      {"a sort spilled to temporary files",
       "SELECT A.DZ || B.DZ || C.DZ || A.EMAIL || B.EMAIL || C.EMAIL AS DZ FROM tKHXX A, tKHXX B, tKHXX C"
       " ORDER BY DZ",
       0,
       kCodeFunctionRefused},
      {"a sort of wide rows spilled to temporary files",
       "SELECT A.DZ, B.DZ AS DH, C.DZ AS CZ, A.EMAIL, B.EMAIL AS YZBM, C.EMAIL AS MOBILE"
       " FROM tKHXX A, tKHXX B, tKHXX C ORDER BY A.DZ, B.DZ, C.DZ, A.EMAIL, B.EMAIL, C.EMAIL",
       kCodeStatementMemory, kCodeStatementMemory},
  };
  std::vector<const Case*> runaways;
  for (const Case& c : cases) {
    if ((OnPostgres() ? c.postgres : c.sqlite) != 0) runaways.push_back(&c);
  }
  // Each in a session of its own, all at once, as clients would.
  std::vector<std::unique_ptr<comm::ServiceSession>> sessions;
  for (size_t i = 0; i < runaways.size(); ++i) sessions.push_back(LoggedIn());
  std::vector<std::future<std::pair<Answer, Clock::duration>>> running;
  for (size_t i = 0; i < runaways.size(); ++i) {
    running.push_back(std::async(std::launch::async, [this, &c = *runaways[i], &session = *sessions[i]] {
      const auto start = Clock::now();
      Answer answer = Query(session, c.area, c.sql);
      return std::pair{std::move(answer), Clock::now() - start};
    }));
  }
  for (size_t i = 0; i < runaways.size(); ++i) {
    const Case& c = *runaways[i];
    const int32_t code = OnPostgres() ? c.postgres : c.sqlite;
    SCOPED_TRACE(c.what);
    const auto [answer, elapsed] = running[i].get();
    EXPECT_EQ(answer.end.code, code) << answer.Text();
    EXPECT_FALSE(answer.Text().empty());
    // The bound is 1 s; no statement runs past it by a second.
    EXPECT_LT(elapsed, 2s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    if (code == kCodeStatementTimeout) {
      EXPECT_GE(elapsed, 900ms);
    }
  }
  auto session = LoggedIn();
  // The session goes on working after every one of them.
  Rows rows;
  EXPECT_TRUE(ParseRows(Query(*session, "CUSTOMER", "SELECT KHH FROM tKHXX"), rows));
  EXPECT_EQ(rows.rows.size(), static_cast<size_t>(kDemoCustomers));
}

TEST_F(StatementBoundsTest, AnEndlessStatementReadInSmallPackagesEndsAtItsBound) {
  // Each package takes far less than a millisecond; together they take
  // the statement's time all the same.
  EngineOptions options;
  options.statementMilliseconds = 1000;
  options.packageBytes = 64;
  OpenEngine(options);
  auto session = LoggedIn();
  const auto start = Clock::now();
  auto stream = session->Handle(MakeRequest(
      comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"},
                          {comm::kTagStatement, "SELECT A.ZHZT FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D"}}));
  comm::Package package;
  comm::Outcome end;
  long packages = 0;
  while (stream->Next(package, end)) ++packages;
  EXPECT_EQ(end.code, kCodeStatementTimeout);
  EXPECT_GT(packages, 1000);
  EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(StatementBoundsTest, StatementsWithinTheBoundsAreUntouched) {
  EngineOptions options;
  options.statementMilliseconds = 5000;
  options.statementMemoryBytes = 64u << 20;
  OpenEngine(options);
  auto session = LoggedIn();
  Rows rows;
  // A sort and a distinct over 40,000 rows, and texts at the longest a
  // statement may build.
  ASSERT_TRUE(ParseRows(Query(*session, "CUSTOMER",
                              "SELECT DISTINCT A.KHH AS KHH, B.KHH AS ZJBH FROM tKHXX A, tKHXX B"
                              " ORDER BY KHH DESC, ZJBH DESC"),
                        rows));
  EXPECT_EQ(rows.rows.size(), static_cast<size_t>(kDemoCustomers * kDemoCustomers));
  const std::string longest =
      "WITH RECURSIVE D(S) AS (SELECT 'ab' UNION ALL SELECT S || S FROM D WHERE length(S) < 4096)"
      " SELECT length(S || S) AS KHRQ, length(trim(S || S, 'a')) AS JGBZ FROM D WHERE length(S) = 4096";
  using store::kMaxValueBytes;
  static_assert(kMaxValueBytes == 8192);
  // (On PostgreSQL no statement builds a text: the area's roles may not
  // call || or length.)
  if (OnPostgres()) {
    EXPECT_EQ(Query(*session, "CUSTOMER", longest).end.code, kCodeFunctionRefused);
    return;
  }
  Rows values;
  ASSERT_TRUE(ParseRows(Query(*session, "CUSTOMER", longest), values));
  ASSERT_EQ(values.rows.size(), 1u);
  EXPECT_EQ(values.Integer(0, "KHRQ"), kMaxValueBytes);
  EXPECT_EQ(values.Integer(0, "JGBZ"), kMaxValueBytes - 1);
  // One byte more is refused.
  std::string oneMore = longest;
  oneMore.replace(oneMore.find("length(S || S)"), 14, "length(S || S || 'x')");
  EXPECT_EQ(Query(*session, "CUSTOMER", oneMore).end.code, kCodeValueTooLong);
}

TEST_F(StatementBoundsTest, ThePanelsCandidateStatementsRunOverTablesFarLargerThanTheirMemoryBound) {
  // 60,000 more accounts of 0101, each with an arrangement at GSYH: rows
  // of several MiB, which a join that holds a share of a table (a hash or
  // a merge join) spills past the bound, and a join over the key's index
  // reads without holding.
  Exec("INSERT INTO tZJZH (ZJZH, KHH, KHXM, YYB, BZ, SRYE, ZHZT)"
       " WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 60000)"
       " SELECT '0101' || CAST(90000000 + I AS VARCHAR(8)), '0101' || CAST(90000000 + I AS VARCHAR(8)), 'x', '0101',"
       " 'RMB', I, 0 FROM N;"
       "INSERT INTO tYZZZDY (KHH, ZJZH, BZ, YHDM, YHZH) SELECT KHH, ZJZH, BZ, 'GSYH', 'c' || ZJZH FROM tZJZH"
       " WHERE substr(ZJZH, 5, 1) = '9' AND length(ZJZH) = 12;"
       "ANALYZE;");
  EngineOptions options;
  options.statementMilliseconds = 30 * 1000;
  options.statementMemoryBytes = 4u << 20;
  OpenEngine(options);
  auto session = LoggedIn();
  for (const char* statement : {kBranchModeStatement, kAllCustomersStatement}) {
    SCOPED_TRACE(statement);
    Rows rows;
    ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", statement), rows));
    EXPECT_EQ(std::to_string(rows.rows.size()), Scalar(std::string("SELECT count(*) FROM (") + statement + ") AS X"));
    EXPECT_GT(rows.rows.size(), 60000u);
  }
}

TEST_F(StatementBoundsTest, StoppingTheEngineEndsARunningStatementAndRefusesNewRequests) {
  EngineOptions options;
  options.statementMilliseconds = 30000;
  OpenEngine(options);
  auto session = LoggedIn();
  std::promise<void> started;
  auto running = std::async(std::launch::async, [&] {
    auto stream = session->Handle(MakeRequest(
        comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"},
                            {comm::kTagStatement, "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D"}}));
    comm::Package package;
    comm::Outcome end;
    stream->Next(package, end);  // the structure
    started.set_value();
    while (stream->Next(package, end)) {
    }
    return end;
  });
  started.get_future().wait();
  std::this_thread::sleep_for(100ms);
  const auto stop = Clock::now();
  engine_->Stop();
  ASSERT_EQ(running.wait_for(1s), std::future_status::ready);
  EXPECT_LT(Clock::now() - stop, 500ms);
  const comm::Outcome end = running.get();
  EXPECT_EQ(end.code, kCodeShuttingDown);
  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnPermittedBranches, {})).end.code, kCodeShuttingDown);
}

}  // namespace
}  // namespace movara::server::testing
