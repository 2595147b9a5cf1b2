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
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <unistd.h>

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
  // The rows the steps work on, read from the database itself.
  const auto select = [&](const char* sql) {
    test::TextRows rows;
    EXPECT_TRUE(test::RowsOf(made.location, sql, rows, error)) << error;
    return rows;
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
  const test::TextRows freeRows = select(
      "SELECT min(A.ZJZH) FROM tZJZH A WHERE A.YYB = '0101' AND A.ZHZT = 0"
      " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)");
  ASSERT_EQ(freeRows.size(), 1u);
  const std::string free = freeRows[0][0];
  // In a batch of its own, with a refused registration beside it.
  const Answer opened = Call(*session, MakeRequest(comm::kFnOpenBatch, {{comm::kTagBank, "GSYH"},
                                                                        {comm::kTagBatchKind, "export"},
                                                                        {comm::kTagFileName, "/data/GSYH.DAT"},
                                                                        {comm::kTagRowCount, "2"}}));
  ASSERT_EQ(opened.end.code, 0) << opened.Text();
  const Answer registered = change(comm::kFnRegister, free, free.substr(0, 12), "GSYH", "6222020000000001");
  ASSERT_EQ(registered.end.code, 0) << registered.Text();
  const Answer refused = change(comm::kFnRegister, free, free.substr(0, 12), "JSYH", "6222020000000001");
  ASSERT_EQ(refused.end.code, kCodeAlreadyRegistered) << refused.Text();
  const Answer closed = Call(*session, MakeRequest(comm::kFnCloseBatch, {{comm::kTagBatch, "1"},
                                                                         {comm::kTagWrittenCount, "1"},
                                                                         {comm::kTagRegisteredCount, "1"},
                                                                         {comm::kTagRefusedCount, "1"},
                                                                         {comm::kTagNotFoundCount, "0"},
                                                                         {comm::kTagFileBytes, "314"},
                                                                         {comm::kTagFileDigest, std::string(64, 'a')}}));
  ASSERT_EQ(closed.end.code, 0) << closed.Text();
  const test::TextRows taken = select(
      "SELECT ZJZH, KHH, YHDM, YHZH FROM tCGZHDY WHERE ZJZH ="
      " (SELECT min(ZJZH) FROM tCGZHDY WHERE YYB = '0101' AND CZY = 'init')");
  ASSERT_EQ(taken.size(), 1u);
  const Answer deleted = change(comm::kFnUnregister, taken[0][0], taken[0][1], taken[0][2], taken[0][3]);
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
    if (is("tCZYHH", "DLSJ") || is("tCZYHH", "HDSJ") || is("tCGPC", "KSSJ") || is("tCGPC", "JSSJ") ||
        is("tCGZHRZ", "SJ")) {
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
  const std::string customer = Scalar("SELECT current_user") + "_customer";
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
      {"advisory locks callable", "GRANT EXECUTE ON FUNCTION pg_catalog.pg_advisory_lock(bigint) TO PUBLIC",
       "REVOKE EXECUTE ON FUNCTION pg_catalog.pg_advisory_lock(bigint) FROM PUBLIC", "pg_advisory_lock(bigint)"},
      {"the division callable", "GRANT EXECUTE ON FUNCTION pg_catalog.int4div(integer,integer) TO " + account,
       "REVOKE EXECUTE ON FUNCTION pg_catalog.int4div(integer,integer) FROM " + account, "int4div"},
      {"sleeps callable", "GRANT EXECUTE ON FUNCTION pg_catalog.pg_sleep(double precision) TO " + customer,
       "REVOKE EXECUTE ON FUNCTION pg_catalog.pg_sleep(double precision) FROM " + customer, "pg_sleep"},
      {"the comparison of texts withheld", "REVOKE EXECUTE ON FUNCTION pg_catalog.texteq(text,text) FROM " + account,
       "GRANT EXECUTE ON FUNCTION pg_catalog.texteq(text,text) TO " + account, "lacks EXECUTE on pg_catalog.texteq"},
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

// The refusal of a database whose roles may call every function (one made
// before they were withheld) says what a superuser must run, and that
// mends it.
TEST_F(PostgresTest, ADatabaseWhoseRolesMayCallAnyFunctionIsRefusedWithWhatMendsIt) {
  Exec("GRANT EXECUTE ON ALL ROUTINES IN SCHEMA pg_catalog, information_schema TO PUBLIC");
  std::string error;
  EXPECT_FALSE(store::OpenStore(path_, error));
  EXPECT_NE(error.find("refusing to serve"), std::string::npos) << error;
  const std::string marker = "a superuser must run once, in database ";
  const size_t at = error.find(marker);
  ASSERT_NE(at, std::string::npos) << error;
  const std::string setup = error.substr(error.find(": ", at + marker.size()) + 2);
  EXPECT_EQ(setup.rfind("REVOKE EXECUTE ON ALL ROUTINES IN SCHEMA pg_catalog, information_schema FROM PUBLIC;", 0), 0u)
      << setup;
  Exec(setup);
  EXPECT_TRUE(store::OpenStore(path_, error)) << error;
}

// An owner that is no superuser: init says what a superuser must run in
// the database, once; then it makes the database, which is served.
TEST_F(PostgresTest, AnOwnerThatIsNoSuperuserIsToldWhatASuperuserMustRunOnce) {
  std::string error;
  const std::string database = test::NewLocation(directory_, "unprivileged", error);
  ASSERT_FALSE(database.empty()) << error;
  const std::string owner = "movara_owner_" + std::to_string(::getpid());
  ASSERT_TRUE(test::RunAsSuperuser(database,
                                   "CREATE ROLE " + owner + " LOGIN CREATEROLE; DO $$ BEGIN EXECUTE"
                                   " format('ALTER DATABASE %I OWNER TO " + owner + "', current_database()); END $$",
                                   error))
      << error;
  const std::string asOwner = test::AsRole(database, owner);
  EXPECT_FALSE(CreateDemoDatabase(asOwner, 20, 1, error));
  const std::string marker = "a superuser must run once, in database ";
  const size_t at = error.find(marker);
  ASSERT_NE(at, std::string::npos) << error;
  const std::string setup = error.substr(error.find(": ", at + marker.size()) + 2);
  EXPECT_FALSE(store::OpenStore(asOwner, error));  // nothing was made
  ASSERT_TRUE(test::RunAsSuperuser(database, setup, error)) << error;
  EXPECT_TRUE(CreateDemoDatabase(asOwner, 20, 1, error)) << error;
  EXPECT_TRUE(store::OpenStore(asOwner, error)) << error;
  test::DropLocation(database);
  EXPECT_TRUE(test::RunAsSuperuser(test::PostgresCluster(),
                                   "REVOKE SET ON PARAMETER temp_file_limit FROM " + owner + "; DROP ROLE " + owner +
                                       "_query, " + owner + "_account, " + owner + "_customer, " + owner,
                                   error))
      << error;
}

TEST_F(PostgresTest, StatementsRunByFunctionsReachNoTableTheAreasRoleMayNotRead) {
  // Functions that run statements of their own, or read whole tables,
  // schemas and the database: the area's roles may call none of them.
  const char* statements[] = {
      "SELECT query_to_xml('SELECT ZJBH FROM tKHXX', false, false, '') AS X",
      "SELECT table_to_xml('movara.tczy', false, false, '') AS X",
      "SELECT query_to_xml('SELECT YYBS FROM tCXYYB', false, false, '') AS X",
      "SELECT schema_to_xml('movara', false, false, '')::text AS X",
      "SELECT database_to_xml(false, false, '')::text AS X",
  };
  auto session = LoggedIn(kOneBranchOperator);
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const Answer answer = Query(*session, "ACCOUNT", sql);
    EXPECT_EQ(answer.end.code, kCodeFunctionRefused) << answer.Text();
    EXPECT_NE(answer.Text().find("permission denied"), std::string::npos) << answer.Text();
    EXPECT_TRUE(answer.packages.empty());
  }
  EXPECT_EQ(CountedBy(*session), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
}

TEST_F(PostgresTest, SessionsTakeTurnsOnThePoolsQueryConnectionsAndEachStatementSeesItsOwnSessionsBranches) {
  const std::string ofOneBranch = Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'");
  const std::string ofAll = Scalar("SELECT count(*) FROM tZJZH");
  ASSERT_NE(ofOneBranch, ofAll);
  auto one = LoggedIn(kOneBranchOperator);
  auto all = LoggedIn(kAllBranchesOperator);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(CountedBy(*one), ofOneBranch);
    EXPECT_EQ(CountedBy(*all), ofAll);
  }
  // One after another, they took turns on one connection.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "1");

  // An answer that lives holds its connection: a statement of the other
  // session meanwhile runs on a second one, and each sees its own rows.
  auto open = one->Handle(
      MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"}, {comm::kTagStatement, "SELECT ZJZH, YYB FROM tZJZH"}}));
  Answer held;
  held.packages.emplace_back();
  ASSERT_TRUE(open->Next(held.packages.back(), held.end));  // the structure
  EXPECT_EQ(CountedBy(*all), ofAll);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "2");
  for (comm::Package package; open->Next(package, held.end); package = {}) held.packages.push_back(package);
  Rows rows;
  ASSERT_TRUE(ParseRows(held, rows));
  EXPECT_EQ(std::to_string(rows.rows.size()), ofOneBranch);
  for (size_t i = 0; i < rows.rows.size(); ++i) EXPECT_EQ(rows.Text(i, "YYB"), "0101");
  open.reset();

  // The pool's connections ended by the database: the next statement runs
  // on a new one, of its session's branches, and the rows of the old ones
  // are gone.
  Exec("SELECT pg_terminate_backend(PID) FROM tCXYYB");
  EXPECT_EQ(CountedBy(*one), ofOneBranch);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB B JOIN pg_stat_activity A ON A.pid = B.PID"), "1");
}

TEST_F(PostgresTest, NoMoreStatementsRunAtOnceThanThePoolHasConnectionsAndTheNextWaitsWithinItsTime) {
  EngineOptions options;
  options.queryConnections = 2;
  options.statementMilliseconds = 1000;
  OpenEngine(options);
  std::vector<std::unique_ptr<comm::ServiceSession>> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(LoggedIn());
  const auto startAnswer = [&](comm::ServiceSession& session) {
    auto stream = session.Handle(MakeRequest(
        comm::kFnSqlQuery, {{comm::kTagDataArea, "CUSTOMER"}, {comm::kTagStatement, "SELECT KHH FROM tKHXX"}}));
    comm::Package structure;
    comm::Outcome end;
    EXPECT_TRUE(stream->Next(structure, end));
    return stream;
  };
  auto first = startAnswer(*sessions[0]);
  auto second = startAnswer(*sessions[1]);
  // Both connections are taken: the third statement waits its second,
  // then is refused.
  const auto start = std::chrono::steady_clock::now();
  const Answer refused = Query(*sessions[2], "CUSTOMER", "SELECT count(*) AS N FROM tKHXX");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(refused.end.code, kCodeStatementTimeout);
  EXPECT_NE(refused.Text().find("2个连接都在使用中"), std::string::npos) << refused.Text();
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "2");
  // One answer done, its connection serves the third; one that comes free
  // while a statement waits serves it at once.
  first.reset();
  EXPECT_EQ(Query(*sessions[2], "CUSTOMER", "SELECT count(*) AS N FROM tKHXX").end.code, 0);
  auto third = startAnswer(*sessions[2]);
  auto waiting = std::async(std::launch::async, [&] {
    const auto asked = std::chrono::steady_clock::now();
    const int32_t code = Query(*sessions[0], "CUSTOMER", "SELECT count(*) AS N FROM tKHXX").end.code;
    return std::pair{code, std::chrono::steady_clock::now() - asked};
  });
  std::this_thread::sleep_for(200ms);
  second.reset();
  const auto [code, took] = waiting.get();
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, 900ms);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCXYYB"), "2");
}

TEST_F(PostgresTest, AStatementRunByParallelWorkersSeesThePermittedBranchesOnly) {
  // Parallel plans for the new connections to this database however small
  // its tables; a sleep in each row the filter passes (it names a column,
  // so it comes after the filter) keeps the workers long enough to be
  // seen.
  Exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET parallel_setup_cost = 0', current_database());"
       " EXECUTE format('ALTER DATABASE %I SET parallel_tuple_cost = 0', current_database());"
       " EXECUTE format('ALTER DATABASE %I SET min_parallel_table_scan_size = 0', current_database()); END $$");
  // The sleep is the test's own instrument: the area's roles may not call
  // it otherwise.
  Exec("GRANT EXECUTE ON FUNCTION pg_catalog.pg_sleep(double precision) TO " + Scalar("SELECT current_user") +
       "_account");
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
    const Answer answer = Query(*session, "ACCOUNT",
                                "SELECT ZJZH, YYB FROM tZJZH WHERE pg_sleep(CASE WHEN ZJZH IS NULL"
                                " THEN '0'::float8 ELSE '0.03'::float8 END)::text = ''");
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
