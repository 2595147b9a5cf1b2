// The PostgreSQL engine beyond what the engines share: the same rows as
// SQLite's in every table after the same steps, a bulk load that fails leaving nothing; and what holds the
// statements of request 400001 beyond the tables of refusals the engines
// share (QueryTest.cpp, BranchFilterTest.cpp): a server refuses a database
// whose roles would let a statement past the branch filter, functions that
// run statements of their own reach no table the area's role may not read,
// and each query connection sees the branches of its own session only, for
// as long as it lives; a statement run by parallel workers sees the
// permitted branches only, and an answer left unread ends its statement at
// once.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/Operators.h"
#include "server/SessionTokens.h"
#include "server/demo/DemoData.h"
#include "server/store/Factory.h"
#include "server/store/Schema.h"
#include "tests/support/TestDatabases.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

namespace movara::server::testing {
namespace {

class PostgresTest : public ServerTest {
 protected:
  void SetUp() override {
    if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only (MOVARA_TEST_ENGINE=postgres)";
    ServerTest::SetUp();
  }

  // The rows of tZJZH an operator's statement counts.
  std::string CountedBy(comm::ServiceSession& session) {
    Rows rows;
    EXPECT_TRUE(ParseRows(Query(session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
    return rows.rows.empty() ? std::string() : rows.Text(0, "N");
  }

  // What the query connections' server processes are doing.
  std::string StateOfQueryConnections() {
    return Joined("SELECT A.state FROM pg_stat_activity A JOIN tCXYYB B ON A.pid = B.PID ORDER BY A.pid");
  }
};

using namespace std::chrono_literals;

// The same steps on a new database of either engine: the demo data of one
// seed, two operators, a login, a registration and a deletion.
struct AlikeDatabase {
  std::string location;
  std::string token;          // the login's session token
  int64_t fromMs = 0, toMs = 0;  // while the steps ran, on the sessions' clock
};

constexpr std::pair<const char*, const char*> kAlikeOperators[] = {{"alike", "pw-alike"}, {"other", "pw-other"}};

void MakeAlike(AlikeDatabase& made) {
  std::string error;
  made.fromMs = SessionClockMs();
  ASSERT_TRUE(CreateDemoDatabase(made.location, 300, 11, error)) << error;
  ASSERT_TRUE(SetOperator(made.location, kAlikeOperators[0].first, kAlikeOperators[0].second, "0101,0201", error))
      << error;
  ASSERT_TRUE(SetOperator(made.location, kAlikeOperators[1].first, kAlikeOperators[1].second, "0102", error)) << error;
  auto engine = Engine::Open(made.location, {}, error);
  ASSERT_TRUE(engine) << error;
  auto session = engine->OpenSession("test");
  const Answer login = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, kAlikeOperators[0].first},
                                                                   {comm::kTagPassword, kAlikeOperators[0].second}}));
  ASSERT_EQ(login.end.code, 0) << login.Text();
  made.token = FieldText(login.packages.at(0), comm::kTagSessionToken);
  const auto select = [&](const char* sql) {
    return Call(*session,
                MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"}, {comm::kTagStatement, sql}}));
  };
  // 203306 or 203307 for a fund account, customer, bank and bank account.
  const auto change = [&](int32_t function, const std::string& account, const std::string& customer,
                          const std::string& bank, const std::string& bankAccount) {
    return Call(*session, MakeRequest(function, {{comm::kTagFundAccount, account},
                                                 {comm::kTagCustomer, customer},
                                                 {comm::kTagBank, bank},
                                                 {comm::kTagBankAccount, bankAccount}}));
  };
  // The first free open account of 0101 registered, the first
  // correspondence of 0101 deleted: the same rows on both engines.
  Rows rows;
  ASSERT_TRUE(ParseRows(select("SELECT min(A.ZJZH) AS ZJZH FROM tZJZH A WHERE A.YYB = '0101' AND A.ZHZT = 0"
                               " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)"),
                        rows));
  const std::string free = rows.Text(0, "ZJZH");
  const Answer registered = change(comm::kFnRegister, free, free.substr(0, 12), "GSYH", "6222020000000001");
  ASSERT_EQ(registered.end.code, 0) << registered.Text();
  Rows taken;
  ASSERT_TRUE(ParseRows(select("SELECT ZJZH, KHH, YHDM, YHZH FROM tCGZHDY WHERE ZJZH ="
                               " (SELECT min(ZJZH) FROM tCGZHDY WHERE YYB = '0101' AND CZY = 'init')"),
                        taken));
  ASSERT_EQ(taken.rows.size(), 1u);
  const Answer deleted = change(comm::kFnUnregister, taken.Text(0, "ZJZH"), taken.Text(0, "KHH"),
                                taken.Text(0, "YHDM"), taken.Text(0, "YHZH"));
  ASSERT_EQ(deleted.end.code, 0) << deleted.Text();
  made.toMs = SessionClockMs();
}

// Every row of every table of the portable schema in `made`, each value as
// its declared type reads (numbers to two decimals), in the order of all
// its columns. What differs from one run to the next is shown by what must
// hold of it: a password hash verifies the operator's password, a session's
// key is that of the login's token, its times fall within the steps.
std::vector<std::string> TypedRows(const AlikeDatabase& made) {
  std::vector<std::string> rows;
  std::string error;
  const auto database = store::OpenStore(made.location, error);
  std::unique_ptr<store::Connection> db = database ? database->OpenReader(error) : nullptr;
  EXPECT_TRUE(db) << error;
  if (!db) return rows;
  const auto shown = [&](const std::string& table, const std::string& column, const std::string& value) {
    const auto is = [&](const char* t, const char* c) { return SameName(table, t) && SameName(column, c); };
    if (is("tCZY", "MMHASH")) {
      for (const auto& [id, password] : kAlikeOperators) {
        if (crypto_pwhash_str_verify(value.c_str(), password, std::strlen(password)) == 0) {
          return "<hash of " + std::string(password) + ">";
        }
      }
    }
    if (is("tCZYHH", "LPHASH") && value == SessionKeyOf(made.token)) return std::string("<key of the token>");
    if (is("tCZYHH", "DLSJ") || is("tCZYHH", "HDSJ")) {
      const int64_t ms = std::stoll(value);
      if (ms >= made.fromMs && ms <= made.toMs) return std::string("<during the steps>");
    }
    return value;
  };
  for (const std::string& table : store::PortableTables()) {
    std::unique_ptr<store::Query> columns = db->Prepare("SELECT * FROM " + table, error);
    EXPECT_TRUE(columns) << error;
    if (!columns) continue;
    std::string order;
    for (int i = 1; i <= columns->ColumnCount(); ++i) order += (i > 1 ? ", " : "") + std::to_string(i) + " NULLS FIRST";
    std::unique_ptr<store::Query> query = db->Prepare("SELECT * FROM " + table + " ORDER BY " + order, error);
    EXPECT_TRUE(query) << error;
    while (query && query->Next() == store::Step::Row) {
      std::string row = table;
      for (int i = 0; i < query->ColumnCount(); ++i) {
        ColumnType type;
        char number[32];
        row += '|';
        if (query->IsNull(i)) {
          row += "<null>";
        } else if (query->DeclaredType(i, type) && type.type == FieldType::Real) {
          std::snprintf(number, sizeof number, "%.2f", query->Real(i));
          row += number;
        } else if (query->DeclaredType(i, type) && type.type == FieldType::Integer) {
          row += std::to_string(query->Integer(i));
        } else {
          row += shown(table, query->ColumnName(i), std::string(query->Text(i)));
        }
      }
      rows.push_back(row);
    }
  }
  return rows;
}

TEST_F(PostgresTest, TheSameSeedGivesTheSameRowsAsOnSqlite) {
  std::string error;
  AlikeDatabase file, database;
  file.location = (directory_ / "seeded.db").string();
  database.location = test::NewLocation(directory_, "seeded", error);
  ASSERT_FALSE(database.location.empty()) << error;
  MakeAlike(file);
  MakeAlike(database);
  if (!HasFatalFailure()) {
    const auto rows = TypedRows(file);
    EXPECT_GT(rows.size(), 900u);
    // Every table has rows to compare, and what varies was shown by what
    // holds of it.
    const auto anyRow = [&](const auto& holds) { return std::any_of(rows.begin(), rows.end(), holds); };
    for (const std::string& table : store::PortableTables()) {
      EXPECT_TRUE(anyRow([&](const std::string& row) { return row.rfind(table + "|", 0) == 0; })) << table;
    }
    for (const char* varying : {"<hash of pw-alike>", "<hash of pw-other>", "<key of the token>|", "<during the steps>"}) {
      EXPECT_TRUE(anyRow([&](const std::string& row) { return row.find(varying) != std::string::npos; })) << varying;
    }
    EXPECT_EQ(TypedRows(database), rows);
  }
  test::DropLocation(database.location);
}

TEST_F(PostgresTest, ABulkLoadThatFailsLeavesNothing) {
  std::string error;
  const std::string database = test::NewLocation(directory_, "failed", error);
  ASSERT_FALSE(database.empty()) << error;
  // Far more writes than are sent ahead at once, one of them a duplicate
  // key in the middle.
  const auto fill = [](store::Connection& db, std::string& why) {
    std::unique_ptr<store::Query> insert = db.Prepare("INSERT INTO tXTDM (FLDM, DM, MC) VALUES ('T', ?, 'x')", why);
    for (int i = 0; insert && i < 5000; ++i) {
      insert->Reset();
      insert->BindText(1, std::to_string(i == 2500 ? 7 : i));
      if (insert->Next() == store::Step::Failed) {
        why = insert->Error();
        return false;
      }
    }
    return insert != nullptr;
  };
  EXPECT_FALSE(store::CreateStore(database, fill, error));
  EXPECT_NE(error.find("duplicate key"), std::string::npos) << error;
  EXPECT_FALSE(store::OpenStore(database, error));
  EXPECT_NE(error.find("holds no schema"), std::string::npos) << error;
  test::DropLocation(database);
}

TEST_F(PostgresTest, ADatabaseWhoseRolesWouldLetAStatementPastTheFilterIsNotServed) {
  const std::string account = Scalar("SELECT current_user") + "_account";
  struct Loosening {
    const char* what;
    std::string apply;
    std::string undo;
    const char* named;  // in the refusal
  };
  const Loosening loosenings[] = {
      {"settings changeable", "GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text,text,boolean) TO PUBLIC",
       "REVOKE EXECUTE ON FUNCTION pg_catalog.set_config(text,text,boolean) FROM PUBLIC", "set_config"},
      {"other connections visible", "GRANT EXECUTE ON FUNCTION pg_catalog.pg_stat_get_activity(integer) TO PUBLIC",
       "REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_activity(integer) FROM PUBLIC", "pg_stat_get_activity"},
      {"an extension's functions", "CREATE EXTENSION dblink SCHEMA public", "DROP EXTENSION dblink", "dblink"},
      {"the operators readable", "GRANT SELECT ON tCZY TO " + account, "REVOKE SELECT ON tCZY FROM " + account,
       "tczy"},
      {"the filter's table readable", "GRANT SELECT ON tCXYYB TO " + account,
       "REVOKE SELECT ON tCXYYB FROM " + account, "tcxyyb"},
      {"correspondences writable", "GRANT INSERT ON tCGZHDY TO " + account,
       "REVOKE INSERT ON tCGZHDY FROM " + account, "INSERT"},
  };
  for (const Loosening& loosening : loosenings) {
    SCOPED_TRACE(loosening.what);
    Exec(loosening.apply);
    std::string error;
    EXPECT_FALSE(store::OpenStore(path_, error));
    EXPECT_NE(error.find("refusing to serve"), std::string::npos) << error;
    EXPECT_NE(error.find(loosening.named), std::string::npos) << error;
    Exec(loosening.undo);
    EXPECT_TRUE(store::OpenStore(path_, error)) << error;
  }
}

TEST_F(PostgresTest, StatementsRunByFunctionsReachNoTableTheAreasRoleMayNotRead) {
  const char* statements[] = {
      "SELECT query_to_xml('SELECT ZJBH FROM tKHXX', false, false, '') AS X",
      "SELECT table_to_xml('movara.tczy', false, false, '') AS X",
      "SELECT query_to_xml('SELECT YYBS FROM tCXYYB', false, false, '') AS X",
  };
  auto session = LoggedIn(kOneBranchOperator);
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const Answer answer = Query(*session, "ACCOUNT", sql);
    EXPECT_EQ(answer.end.code, kCodeStatementFailed) << answer.Text();
    EXPECT_NE(answer.Text().find("permission denied"), std::string::npos) << answer.Text();
    EXPECT_LE(answer.packages.size(), 1u);  // the structure at most, never a row
  }
  // The schema and the database as XML: the area's tables only.
  for (const char* whole : {"schema_to_xml('movara', false, false, '')", "database_to_xml(false, false, '')"}) {
    SCOPED_TRACE(whole);
    const std::string text = std::string(whole) + "::text";
    Rows rows;
    ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT",
                                "SELECT position('<zjzh>' IN " + text + ") AS ZJZH, position('<zjbh>' IN " + text +
                                    ") AS ZJBH, position('<mmhash>' IN " + text + ") AS MMHASH, position('<yybs>' IN " +
                                    text + ") AS YYBS"),
                          rows));
    EXPECT_NE(rows.Text(0, "ZJZH"), "0");
    EXPECT_EQ(rows.Text(0, "ZJBH"), "0");
    EXPECT_EQ(rows.Text(0, "MMHASH"), "0");
    EXPECT_EQ(rows.Text(0, "YYBS"), "0");
  }
  EXPECT_EQ(CountedBy(*session), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
}

TEST_F(PostgresTest, EachQueryConnectionSeesItsOwnSessionsBranchesForAsLongAsItLives) {
  const std::string ofOneBranch = Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'");
  const std::string ofAll = Scalar("SELECT count(*) FROM tZJZH");
  ASSERT_NE(ofOneBranch, ofAll);
  auto one = LoggedIn(kOneBranchOperator);
  auto all = LoggedIn(kAllBranchesOperator);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(CountedBy(*one), ofOneBranch);
    EXPECT_EQ(CountedBy(*all), ofAll);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "2");
  all.reset();
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "1");

  // The session's query connection ended by the database: the next
  // statement runs on a new one, of the same branches, and the row of the
  // old one is gone.
  Exec("SELECT pg_terminate_backend(PID) FROM tCXYYB");
  EXPECT_EQ(CountedBy(*one), ofOneBranch);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB B JOIN pg_stat_activity A ON A.pid = B.PID"), "1");
}

TEST_F(PostgresTest, AStatementRunByParallelWorkersSeesThePermittedBranchesOnly) {
  // Parallel plans for the new connections to this database however small
  // its tables; a sleep in each row the filter passes (it names a column,
  // so it comes after the filter) keeps the workers long enough to be
  // seen.
  Exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET parallel_setup_cost = 0', current_database());"
       " EXECUTE format('ALTER DATABASE %I SET parallel_tuple_cost = 0', current_database());"
       " EXECUTE format('ALTER DATABASE %I SET min_parallel_table_scan_size = 0', current_database()); END $$");
  const std::string ofOneBranch = Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'");
  ASSERT_NE(ofOneBranch, Scalar("SELECT count(*) FROM tZJZH"));
  auto session = LoggedIn(kOneBranchOperator);
  // The most parallel workers seen at once under the query connection
  // while the statement ran; its rows.
  const auto run = [&](Rows& rows) {
    std::atomic<bool> done{false};
    auto mostWorkers = std::async(std::launch::async, [&] {
      int most = 0;
      while (!done) {
        const std::string workers = Scalar(
            "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'parallel worker'"
            " AND leader_pid IN (SELECT PID FROM tCXYYB)");
        most = std::max(most, std::stoi(workers));
        std::this_thread::sleep_for(5ms);
      }
      return most;
    });
    const Answer answer =
        Query(*session, "ACCOUNT", "SELECT ZJZH, YYB FROM tZJZH WHERE pg_sleep(0.03 + 0 * length(ZJZH))::text = ''");
    done = true;
    EXPECT_TRUE(ParseRows(answer, rows));
    return mostWorkers.get();
  };
  const auto permittedOnly = [&](const Rows& rows) {
    EXPECT_EQ(std::to_string(rows.rows.size()), ofOneBranch);
    for (size_t i = 0; i < rows.rows.size(); ++i) EXPECT_EQ(rows.Text(i, "YYB"), "0101") << rows.Text(i, "ZJZH");
  };
  Rows rows;
  EXPECT_GE(run(rows), 1);
  permittedOnly(rows);
  // The filter's function as a database made before has it: no parallel
  // plan, the same rows.
  Exec("ALTER FUNCTION movara_permitted_branches() PARALLEL UNSAFE");
  Rows serial;
  EXPECT_EQ(run(serial), 0);
  permittedOnly(serial);
}

TEST_F(PostgresTest, AnAnswerLeftUnreadEndsItsStatementAtOnceAndTheConnectionServesTheNext) {
  // Rows without end for all purposes here (1.6 billion), far more than
  // the connection to the database holds unread.
  const char* endless = "SELECT A.KHH, B.KHXM FROM tKHXX A, tKHXX B, tKHXX C, tKHXX D";
  const std::string ofAll = Scalar("SELECT count(*) FROM tZJZH");
  auto session = LoggedIn();
  const auto startEndless = [&] {
    auto stream = session->Handle(
        MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "CUSTOMER"}, {comm::kTagStatement, endless}}));
    comm::Package package;
    comm::Outcome end;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stream->Next(package, end)) << i;  // the structure and rows
    return stream;
  };

  // The answer dropped: its statement ends before the drop returns.
  auto dropped = std::async(std::launch::async, [stream = startEndless()]() mutable { stream.reset(); });
  ASSERT_EQ(dropped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(StateOfQueryConnections(), "idle");
  EXPECT_EQ(CountedBy(*session), ofAll);

  // Another statement on the connection: it ends the first, which then
  // fails.
  auto unread = startEndless();
  auto next = std::async(std::launch::async, [&] { return CountedBy(*session); });
  ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(next.get(), ofAll);
  comm::Package package;
  comm::Outcome end;
  EXPECT_FALSE(unread->Next(package, end));
  EXPECT_EQ(end.code, kCodeStatementFailed);
  EXPECT_EQ(StateOfQueryConnections(), "idle");
}

}  // namespace
}  // namespace movara::server::testing
