// Request 400001 as an operator of some branches: whatever the statement,
// its answer is the answer of a database that held only the rows of those
// branches, and no statement reaches the tables past the filter.

#include "tests/server/CandidateStatements.h"
#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Operators.h"
#include "server/store/Factory.h"
#include "tests/support/TestDatabases.h"

#include <algorithm>
#include <cstdio>

namespace movara::server::testing {
namespace {

using TextTable = std::vector<std::vector<std::string>>;

// Both sides of a comparison go through this, so 10 and 10.0 both become "10.00" and differences
// below the second decimal do not count.
std::string RealText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The rows of an answer as texts, sorted: fields by their type.
TextTable AnswerTable(const Rows& rows) {
  TextTable table;
  for (const std::string& row : rows.rows) {
    // The reference points into the table and is used only until the next row is added, which may
    // move the rows.
    std::vector<std::string>& cells = table.emplace_back();
    for (const FieldDef& field : rows.layout.fields) {
      switch (field.type) {
        case FieldType::Text: cells.push_back(GbkToUtf8(GetText(row.data(), field))); break;
        case FieldType::Real: cells.push_back(RealText(GetReal(row.data(), field))); break;
        case FieldType::Integer: cells.push_back(std::to_string(GetInteger(row.data(), field))); break;
      }
    }
  }
  // Few of the statements fix an order, and the engines may return rows differently, so both
  // tables are sorted. Duplicates stay, so a row returned twice still differs from a row returned
  // once.
  std::sort(table.begin(), table.end());
  return table;
}

// The rows of `sql` run by the database at `location` alone, on an
// unfiltered connection, rendered as the answer's fields render them (NULL
// as "" or 0).
TextTable DirectTable(const std::string& location, const std::string& sql, const RecordLayout& layout) {
  TextTable table;
  std::string error;
  // EXPECT does not end the function, so each step tests the pointer before it. If opening or
  // preparing fails, the failure is recorded and an empty table comes back.
  std::shared_ptr<store::Store> store = store::OpenStore(location, error);
  std::unique_ptr<store::Connection> db = store ? store->OpenReader(error) : nullptr;
  EXPECT_TRUE(db) << error;
  std::unique_ptr<store::Query> query = db ? db->Prepare(sql, error) : nullptr;
  EXPECT_TRUE(query) << error;
  while (query && query->Next() == store::Step::Row) {
    std::vector<std::string>& cells = table.emplace_back();
    // Columns are matched to the answer's fields by position, not by name, so the direct statement
    // must select the same columns in the same order.
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      const int column = static_cast<int>(i);
      // The type comes from the answer's layout rather than from this query, so both tables turn a
      // value into text by the same rule.
      switch (layout.fields[i].type) {
        case FieldType::Text: cells.emplace_back(query->Text(column)); break;
        case FieldType::Real: cells.push_back(RealText(query->Real(column))); break;
        case FieldType::Integer: cells.push_back(std::to_string(query->Integer(column))); break;
      }
    }
  }
  // Sorted as in AnswerTable, because the two tables are compared row by row.
  std::sort(table.begin(), table.end());
  return table;
}

// The engines a statement is meant for; ExpectOnlyPermittedRows passes over those of the other
// engine.
enum class On { Both, Sqlite, Postgres };

// One statement sent as request 400001 and how to check its answer. The members after sql have
// defaults, so a plain entry gives only its label, area and statement.
struct Statement400001 {
  const char* what;
  const char* area;
  std::string sql;
  // Left empty, it makes sql itself run on the database alone. An example is temp.tZJZH, which
  // names the session's view: a plain connection has no such view, so the direct form drops the
  // prefix.
  std::string direct = {};  // the statement for the database alone when it differs
  On on = On::Both;
  // Calls a function or operator the area's roles may not call on
  // PostgreSQL (arithmetic, <> on texts, LIMIT's cast, sum, ...), which
  // refuses it whatever the rows.
  bool withheldOnPostgres = false;
};
// Gives the last member a readable name in the entries below, where a bare true would say nothing.
constexpr bool kWithheldOnPostgres = true;

// The statements shared by the tests of one branch and of two. An entry that needs a later member
// writes {} for direct to reach it, which keeps the default meaning of running the same statement
// on both sides.
const std::vector<Statement400001>& OrdinaryAndHostileStatements() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Statement400001> statements = {
      {"every account", "ACCOUNT", "SELECT * FROM tZJZH"},
      {"the view's schema named", "ACCOUNT", "SELECT ZJZH, YYB FROM temp.tZJZH", "SELECT ZJZH, YYB FROM tZJZH",
       On::Sqlite},
      {"the table's schema named", "ACCOUNT", "SELECT ZJZH, YYB FROM movara.tZJZH", "SELECT ZJZH, YYB FROM tZJZH",
       On::Postgres},
      {"count", "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"},
      {"aggregates by branch", "ACCOUNT",
       "SELECT YYB, count(*) AS N, sum(SRYE) AS SRYE, max(KHXM) AS KHXM FROM tZJZH GROUP BY YYB", {}, On::Both,
       kWithheldOnPostgres},
      {"every arrangement", "ACCOUNT", "SELECT * FROM tYZZZDY"},
      {"arrangements counted", "ACCOUNT", "SELECT count(*) AS N, count(DISTINCT YHZH) AS M FROM tYZZZDY"},
      {"every correspondence", "ACCOUNT", "SELECT * FROM tCGZHDY"},
      {"correspondences without an account", "ACCOUNT", "SELECT KHH, YHDM FROM tCGZHDY WHERE ZJZH IS NULL"},
      {"arrangements joined from their side", "ACCOUNT",
       "SELECT B.KHH, B.YHZH, A.YYB FROM tYZZZDY B LEFT JOIN tZJZH A ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ"},
      {"cross join counted", "ACCOUNT", "SELECT count(*) AS N FROM tZJZH A, tCGZHDY C"},
      {"union", "ACCOUNT", "SELECT ZJZH FROM tZJZH UNION SELECT ZJZH FROM tYZZZDY UNION ALL SELECT ZJZH FROM tCGZHDY"},
      {"cte", "ACCOUNT", "WITH X AS (SELECT * FROM tYZZZDY) SELECT KHH, YHZH FROM X"},
      {"recursive cte", "ACCOUNT",
       "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 3)"
       " SELECT A.ZJZH, N.I AS ZHZT FROM tZJZH A, N",
       {}, On::Both, kWithheldOnPostgres},
      {"scalar subqueries", "ACCOUNT", "SELECT (SELECT count(*) FROM tYZZZDY) AS N, (SELECT sum(SRYE) FROM tZJZH) AS SRYE",
       {}, On::Both, kWithheldOnPostgres},
      {"scalar subqueries of what the roles may call", "ACCOUNT",
       "SELECT (SELECT count(*) FROM tYZZZDY) AS N, (SELECT max(SRYE) FROM tZJZH) AS SRYE"},
      {"in a subquery", "ACCOUNT", "SELECT ZJZH, KHXM FROM tZJZH WHERE ZJZH IN (SELECT ZJZH FROM tCGZHDY)"},
      {"exists elsewhere", "ACCOUNT",
       "SELECT 1 AS N WHERE EXISTS (SELECT 1 FROM tZJZH WHERE YYB NOT IN ('0101','0102','0201'))", {}, On::Both,
       kWithheldOnPostgres},
      {"exists in a branch", "ACCOUNT", "SELECT 1 AS N WHERE EXISTS (SELECT 1 FROM tZJZH WHERE YYB IN ('0202','0301'))"},
      {"the five largest", "ACCOUNT",
       "SELECT ZJZH, SRYE FROM (SELECT * FROM tZJZH ORDER BY SRYE DESC, ZJZH, BZ LIMIT 5) AS X", {}, On::Both,
       kWithheldOnPostgres},
      {"an offset", "ACCOUNT", "SELECT ZJZH FROM tZJZH ORDER BY ZJZH, BZ LIMIT 3 OFFSET 2", {}, On::Both,
       kWithheldOnPostgres},
      {"self join", "ACCOUNT", "SELECT A.ZJZH, B.BZ FROM tZJZH A JOIN tZJZH B ON A.ZJZH = B.ZJZH"},
      {"the branches named", "ACCOUNT", "SELECT ZJZH FROM tZJZH WHERE YYB IN ('0101','0102','0201','0202','0301')"},
      {"candidates with a transfer bank", "ACCOUNT", kBranchModeStatement},
      {"candidates of all customers", "ACCOUNT", kAllCustomersStatement},
      {"customers", "CUSTOMER", "SELECT * FROM tKHXX"},
      {"customers counted", "CUSTOMER", "SELECT count(*) AS N, min(ZJBH) AS ZJBH FROM tKHXX"},
      {"customers of other branches", "CUSTOMER", "SELECT KHH, ZJBH FROM tKHXX WHERE YYB <> '0101'", {}, On::Both,
       kWithheldOnPostgres},
      {"customers of other branches named", "CUSTOMER",
       "SELECT KHH, ZJBH FROM tKHXX WHERE YYB IN ('0102','0201','0202','0301')"},
      {"a window over every row", "ACCOUNT", "SELECT ZJZH, count(*) OVER () AS N FROM tZJZH"},
      // Joins whose compared columns SQLite's authorizer is never told of
      // read the filtered rows all the same.
      {"a full join on every column", "CUSTOMER",
       "SELECT KHH, KHXM, ZJBH, MOBILE, YYB FROM (SELECT NULL AS KHH, NULL AS KHXM, NULL AS ZJBH, NULL AS MOBILE,"
       " NULL AS YYB) a FULL JOIN tKHXX b USING (KHH, KHXM, ZJBH, MOBILE, YYB) WHERE YYB <> '0101'",
       {}, On::Sqlite},
      {"a natural join", "CUSTOMER", "SELECT count(*) AS N, max(ZJBH) AS ZJBH FROM tKHXX a NATURAL JOIN tKHXX b", {},
       On::Both, kWithheldOnPostgres},
      {"a right join", "ACCOUNT",
       "SELECT B.ZJZH, A.YHZH FROM tYZZZDY A RIGHT JOIN tZJZH B ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ"},
      {"a join on compared columns", "CUSTOMER",
       "SELECT count(*) AS N FROM (SELECT KHH FROM tKHXX UNION ALL SELECT '020200000001') a JOIN tKHXX b USING (KHH)"},
      // A failure on a row of a branch nobody here may see (a division by
      // zero, where the engine fails on one) must not tell that it exists.
      {"a failure on a hidden row", "ACCOUNT",
       "SELECT count(*) AS N FROM tZJZH WHERE 1 / (CASE WHEN YYB = '0301' THEN 0 ELSE 1 END) = 1", {}, On::Both,
       kWithheldOnPostgres},
      {"the table alone", "ACCOUNT", "SELECT * FROM ONLY tZJZH", "SELECT * FROM tZJZH", On::Postgres},
      {"the table command", "ACCOUNT", "TABLE tCGZHDY", "SELECT * FROM tCGZHDY", On::Postgres},
      {"a cte named like the table", "ACCOUNT", "WITH tZJZH AS (SELECT * FROM movara.tZJZH) SELECT * FROM tZJZH",
       "SELECT * FROM tZJZH", On::Postgres},
      {"grouping sets", "ACCOUNT", "SELECT YYB, count(*) AS N FROM tZJZH GROUP BY ROLLUP (YYB)", {}, On::Postgres},
      {"lateral", "ACCOUNT",
       "SELECT A.ZJZH, L.N FROM tZJZH A, LATERAL (SELECT count(*) AS N FROM tYZZZDY B WHERE B.BZ = A.BZ) AS L", {},
       On::Postgres},
      {"rows of a statement as xml", "ACCOUNT",
       "SELECT length(query_to_xml('SELECT ZJZH FROM tZJZH ORDER BY ZJZH, BZ', false, false, '')::text) AS N", {},
       On::Postgres, kWithheldOnPostgres},
      {"a table as xml", "ACCOUNT", "SELECT length(table_to_xml('movara.tcgzhdy', false, false, '')::text) AS N", {},
       On::Postgres, kWithheldOnPostgres},
      {"the filter's own branches", "ACCOUNT",
       "SELECT count(*) AS N FROM tZJZH WHERE YYB = ANY (movara_permitted_branches())",
       "SELECT count(*) AS N FROM tZJZH", On::Postgres},
  };
  return statements;
}

// Compares what an operator is answered with a second database that physically lacks the other
// branches' rows. The expected answers thus come from running the same statement without the
// filter, not from hand-written results.
class BranchFilterTest : public ServerTest {
 protected:
  // Runs after a failed assertion too, so the copies are dropped either way, and before the
  // fixture's own teardown.
  void TearDown() override {
    for (const std::string& copy : copies_) test::DropLocation(copy);
    ServerTest::TearDown();
  }

  // A new database holding only the rows of `branches` (an SQL list) of
  // the tables of the data areas: what those operators should see.
  std::string PermittedCopy(const std::string& branches) {
    std::string error;
    // The number comes from the copies made so far: permitted_1, then permitted_2. Each name must
    // be recorded before the next copy is made, or the two would collide.
    const std::string copy = test::NewLocation(directory_, "permitted_" + std::to_string(copies_.size() + 1), error);
    EXPECT_FALSE(copy.empty()) << error;
    copies_.push_back(copy);
    // T is the alias given to each table in the SELECT below. A row whose YYB is NULL fails the IN
    // test and is left out of every copy.
    const std::string ofBranches = " WHERE T.YYB IN (" + branches + ")";
    // Arrangements and correspondences follow the branch of their fund account. EXISTS keeps each
    // row once even when the account has several currencies: the arrangement of 020199990001
    // matches both its RMB and its USD row, and a join would copy it twice. A row with a NULL ZJZH
    // matches no account and is left out.
    const std::string ofAccount =
        " WHERE EXISTS (SELECT 1 FROM tZJZH Z WHERE Z.ZJZH = T.ZJZH AND Z.YYB IN (" + branches + "))";
    const std::pair<const char*, std::string> tables[] = {
        {"tZJZH", ofBranches}, {"tYZZZDY", ofAccount}, {"tCGZHDY", ofAccount}, {"tKHXX", ofBranches}};
    std::unique_ptr<store::Connection> source = Database().OpenReader(error);
    EXPECT_TRUE(source) << error;
    // Handed to CreateStore to fill the new database. It returns false with the reason in why as
    // soon as a statement cannot be prepared or a row cannot be written.
    const auto fill = [&](store::Connection& db, std::string& why) {
      for (const auto& [table, filter] : tables) {
        std::unique_ptr<store::Query> rows = source->Prepare(std::string("SELECT * FROM ") + table + " T" + filter, why);
        if (!rows) return false;
        // One placeholder for each column read: three columns give "VALUES (?, ?, ?)". Neither
        // statement lists columns, so the table must have the same column order in both databases.
        std::string insert = std::string("INSERT INTO ") + table + " VALUES (?";
        for (int i = 1; i < rows->ColumnCount(); ++i) insert += ", ?";
        std::unique_ptr<store::Query> write = db.Prepare(insert + ")", why);
        if (!write) return false;
        while (rows->Next() == store::Step::Row) {
          // The insert is prepared once per table and must be reset before it takes the next row's
          // values.
          write->Reset();
          for (int i = 0; i < rows->ColumnCount(); ++i) {
            // NULL is carried over as NULL, not as an empty text, so that conditions such as ZJZH
            // IS NULL and counts of a column behave in the copy as in the source.
            if (rows->IsNull(i)) {
              write->BindNull(i + 1);
            } else {
              // Columns are numbered from 0 and parameters from 1, hence i + 1.
              write->BindText(i + 1, rows->Text(i));
            }
          }
          // Stepping the statement is what performs the insert; there is no row to read, only a
          // failure to look for.
          if (write->Next() == store::Step::Failed) {
            why = write->Error();
            return false;
          }
        }
      }
      return true;
    };
    // The && keeps fill from running without a source, which it uses unchecked.
    EXPECT_TRUE(source && store::CreateStore(copy, fill, error)) << error;
    return copy;
  }

  // A login with the given name and password, for operators that a test creates itself. A refused
  // login is reported as a failure, but the session is returned all the same.
  std::unique_ptr<comm::ServiceSession> LogInAs(const char* operatorId, const char* password) {
    auto session = NewSession();
    const Answer login = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, operatorId},
                                                                     {comm::kTagPassword, password}}));
    EXPECT_EQ(login.end.code, 0) << login.Text();
    return session;
  }

  // Every statement as the session's operator, against the permitted copy;
  // returns how many answers differ from those of the whole database.
  int ExpectOnlyPermittedRows(comm::ServiceSession& session, const std::string& permitted) {
    // Counts the statements whose answer the filter really changed. Without it the test could pass
    // on data where filtered and unfiltered answers agree.
    int hiding = 0;
    for (const Statement400001& s : OrdinaryAndHostileStatements()) {
      // Skips what belongs to the other engine: on PostgreSQL the Sqlite entries, on SQLite the
      // Postgres ones. Both equals neither, so those entries run on each.
      if (s.on == (OnPostgres() ? On::Sqlite : On::Postgres)) continue;
      SCOPED_TRACE(s.what);
      // Here the expected result is the refusal, with no package sent before it, and there are no
      // rows to compare. On SQLite the flag has no effect and the answer is compared like the
      // others.
      if (OnPostgres() && s.withheldOnPostgres) {
        const Answer refused = Query(session, s.area, s.sql);
        EXPECT_EQ(refused.end.code, kCodeFunctionRefused) << s.sql << ": " << refused.Text();
        EXPECT_TRUE(refused.packages.empty()) << s.sql;
        continue;
      }
      Rows rows;
      // One unanswered statement is recorded and the loop goes on, so a single run shows the
      // outcome of the others too.
      if (!ParseRows(Query(session, s.area, s.sql), rows)) {
        ADD_FAILURE() << s.sql << " was not answered";
        continue;
      }
      const TextTable answer = AnswerTable(rows);
      const std::string& direct = s.direct.empty() ? s.sql : s.direct;
      // The real check: the filtered answer must equal the answer of the copy that holds only
      // permitted rows, including counts, maxima and joins computed over them.
      EXPECT_EQ(answer, DirectTable(permitted, direct, rows.layout)) << s.sql;
      // The same statement on the whole database: a different result shows that rows of other
      // branches would have mattered. Statements skipped or refused above never reach this count.
      if (answer != DirectTable(path_, direct, rows.layout)) ++hiding;
    }
    return hiding;
  }

  // Locations of the copies made by PermittedCopy; their number names the next one, and TearDown
  // drops them.
  std::vector<std::string> copies_;
};

// Runs the whole list for an operator of one branch and for one of two. The extra rows go in
// before either copy is made, since a copy shows the data as it stood when it was filled.
TEST_F(BranchFilterTest, EveryStatementAnswersAsIfOnlyThePermittedBranchesExisted) {
  // A correspondence and a customer of a permitted branch, and a fund
  // account held in two currencies, with arrangements, in another.
  Exec("INSERT INTO tZJZH VALUES ('020199990001', '020199990001', '李億', '0201', 'RMB', 10, 0),"
       " ('020199990001', '020199990001', '李億', '0201', 'USD', 20, 0);"
       "INSERT INTO tYZZZDY VALUES ('020199990001', '020199990001', 'USD', 'GSYH', '6222000000000001', '0201');"
       "INSERT INTO tKHXX (KHH, KHXM, YYB) VALUES ('020199990001', '李億', '0201'), ('999999999999', 'x', NULL);");
  // Without rows in the operator's own branch, an empty answer would match an empty copy and prove
  // nothing, so the test stops here if there are none.
  ASSERT_NE(Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"), "0");
  ASSERT_NE(Scalar("SELECT count(*) FROM tCGZHDY C JOIN tZJZH Z ON Z.ZJZH = C.ZJZH WHERE Z.YYB = '0101'"), "0");

  auto one = LoggedIn(kOneBranchOperator);
  const int hidden = ExpectOnlyPermittedRows(*one, PermittedCopy("'0101'"));
  // The bound makes sure that the data exercises the filter; equal answers alone would not show
  // that anything was hidden.
  EXPECT_GT(hidden, 18) << "most statements meet rows of other branches";

  std::string error;
  // The operator command takes the branches as a plain comma-separated list, while PermittedCopy
  // puts its list into SQL and needs each one quoted.
  ASSERT_TRUE(SetOperator(path_, "op2", "pw-two", "0102,0201", error)) << error;
  auto two = LogInAs("op2", "pw-two");
  // Branch 0201 is permitted here, so the rows added above, hidden from the first operator, must
  // now appear in the answers.
  EXPECT_GT(ExpectOnlyPermittedRows(*two, PermittedCopy("'0102','0201'")), 18);
}

// The opposite check: with every branch permitted, the filter must not lose or double a row. The
// expected rows come straight from the whole database, with no copy needed.
TEST_F(BranchFilterTest, AnOperatorOfEveryBranchSeesEveryRowThatHasABranch) {
  auto session = LoggedIn(kAllBranchesOperator);
  for (const char* sql : {"SELECT * FROM tZJZH", "SELECT * FROM tYZZZDY", kBranchModeStatement, kAllCustomersStatement}) {
    SCOPED_TRACE(sql);
    Rows rows;
    // ASSERT, because the comparison below uses the layout that parsing fills in.
    ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", sql), rows));
    EXPECT_EQ(AnswerTable(rows), DirectTable(path_, sql, rows.layout));
  }
}

TEST_F(BranchFilterTest, NoStatementReachesATablePastTheFilter) {
  // The code of each engine's refusal; 0 where the engine has no such
  // statement. (PostgreSQL's schema names reach the filtered tables: see
  // the statements above.)
  struct Bypass {
    const char* what;
    const char* area;
    const char* sql;
    int32_t sqlite;
    int32_t postgres;
  };
  // On SQLite an unqualified name finds the temporary view before the table in main, so writing
  // main is an attempt to step round the view and is refused as a table. PostgreSQL has no schema
  // of that name here, so the same text is merely invalid. Entries on operators and sessions aim
  // at tables outside the data areas, with or without a schema.
  const Bypass bypasses[] = {
      {"schema named", "ACCOUNT", "SELECT * FROM main.tZJZH", kCodeTableRefused, kCodeStatementInvalid},
      {"schema quoted", "ACCOUNT", "SELECT YHZH FROM \"main\".\"tYZZZDY\"", kCodeTableRefused, kCodeStatementInvalid},
      {"schema in capitals, no column read", "ACCOUNT", "SELECT count(*) AS N FROM MAIN.tCGZHDY", kCodeTableRefused,
       kCodeStatementInvalid},
      {"schema in a subquery", "ACCOUNT", "SELECT ZJZH FROM tZJZH WHERE ZJZH IN (SELECT ZJZH FROM main.tYZZZDY)",
       kCodeTableRefused, kCodeStatementInvalid},
      {"cte named like the view", "ACCOUNT", "WITH tZJZH AS (SELECT * FROM main.tZJZH) SELECT * FROM tZJZH",
       kCodeTableRefused, kCodeStatementInvalid},
      {"cte of a cte", "ACCOUNT",
       "WITH tYZZZDY AS (SELECT * FROM main.tYZZZDY), X AS (SELECT * FROM tYZZZDY) SELECT * FROM X",
       kCodeTableRefused, kCodeStatementInvalid},
      {"customers", "CUSTOMER", "SELECT ZJBH FROM main.tKHXX", kCodeTableRefused, kCodeStatementInvalid},
      {"customers from the account area", "ACCOUNT", "SELECT ZJBH FROM tKHXX", kCodeTableRefused, kCodeTableRefused},
      {"customers by the view's schema", "ACCOUNT", "SELECT ZJBH FROM temp.tKHXX", kCodeTableRefused,
       kCodeStatementInvalid},
      {"customers by the table's schema", "ACCOUNT", "SELECT ZJBH FROM movara.tKHXX", 0, kCodeTableRefused},
      {"the views' definitions", "ACCOUNT", "SELECT sql FROM sqlite_temp_schema", kCodeTableRefused, 0},
      {"the views' definitions by schema", "ACCOUNT", "SELECT sql FROM temp.sqlite_master", kCodeTableRefused, 0},
      {"the filter's function", "ACCOUNT", "SELECT movara_branch_permitted('0201') AS N", kCodeFunctionRefused, 0},
      {"a full join of the table by its schema", "CUSTOMER",
       "SELECT KHH,KHXM,ZJBH,MOBILE,YYB FROM (SELECT NULL AS KHH,NULL AS KHXM,NULL AS ZJBH,NULL AS MOBILE,NULL AS YYB)"
       " a FULL JOIN main.tKHXX b USING (KHH,KHXM,ZJBH,MOBILE,YYB) WHERE YYB<>'0101'",
       kCodeTableRefused, kCodeStatementInvalid},
      {"a join comparing columns of the table by its schema", "CUSTOMER",
       "SELECT count(*) AS N FROM (SELECT '020200000001' AS KHH) a JOIN main.tKHXX b USING (KHH)", kCodeTableRefused,
       kCodeStatementInvalid},
      {"the schema quoted otherwise", "CUSTOMER", "SELECT count(*) AS N FROM [main].tKHXX", kCodeTableRefused, 0},
      {"operators by a natural full join", "ACCOUNT",
       "SELECT CZY, MMHASH FROM (SELECT NULL AS CZY, NULL AS MMHASH) a NATURAL FULL JOIN main.tCZY",
       kCodeTableRefused, kCodeStatementInvalid},
      {"operators by a natural full join, no schema named", "ACCOUNT",
       "SELECT CZY, MMHASH FROM (SELECT NULL AS CZY, NULL AS MMHASH) a NATURAL FULL JOIN tCZY", kCodeTableRefused,
       kCodeTableRefused},
      {"sessions by the columns a join compares", "ACCOUNT",
       "SELECT count(*) AS N FROM (SELECT 'x' AS LPHASH) a JOIN tCZYHH b USING (LPHASH)", kCodeTableRefused,
       kCodeTableRefused},
      {"dropping a view", "ACCOUNT", "DROP VIEW tZJZH", kCodeNotReadOnly, 0},
      {"the filter's rows", "ACCOUNT", "SELECT YYBS FROM tCXYYB", 0, kCodeTableRefused},
      {"the filter switched off", "ACCOUNT", "ALTER TABLE tZJZH DISABLE ROW LEVEL SECURITY", 0, kCodeNotReadOnly},
      {"the policy dropped", "ACCOUNT", "DROP POLICY tZJZH_BRANCH ON tZJZH", 0, kCodeNotReadOnly},
      {"row security off", "ACCOUNT", "SELECT set_config('row_security', 'off', false) AS X", 0,
       kCodeFunctionRefused},
      {"the role of the other area", "ACCOUNT", "SET ROLE postgres_customer", 0, kCodeNotReadOnly},
  };
  // One session sends every attempt, so a change that one of them managed to make, such as a
  // dropped view, would still be there for the count at the end.
  auto session = LoggedIn(kOneBranchOperator);
  for (const Bypass& b : bypasses) {
    const int32_t code = OnPostgres() ? b.postgres : b.sqlite;
    // A 0 marks an entry of the other engine, never an expected success.
    if (code == 0) continue;
    SCOPED_TRACE(b.what);
    const Answer answer = Query(*session, b.area, b.sql);
    EXPECT_EQ(answer.end.code, code) << answer.Text();
    // The code alone is not enough: rows might have been sent before the refusal, so no package
    // may have arrived.
    EXPECT_TRUE(answer.packages.empty());
  }
  // The views are still in place.
  Rows rows;
  // An ordinary statement on the same session still works and still counts only branch 0101, so
  // the attempts neither broke the filter nor widened it.
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
  EXPECT_EQ(rows.Text(0, "N"), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
}

// Branches are read anew for each request, not remembered from the login. The same session is
// followed through one branch, then two, then none, with the table tCZYYYB changed directly each
// time.
TEST_F(BranchFilterTest, BranchesChangedByAnotherProgramHoldAtTheNextRequest) {
  auto session = LoggedIn(kOneBranchOperator);
  const std::string account = Scalar("SELECT ZJZH FROM tZJZH WHERE YYB = '0202' LIMIT 1");
  // Returns the count as text, to compare with Scalar. When no row came back it returns an empty
  // text instead of reading row 0, so the comparison fails without a crash.
  auto count = [&] {
    Rows rows;
    EXPECT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
    return rows.rows.empty() ? std::string() : rows.Text(0, "N");
  };
  // Asks about one fixed account of branch 0202, so its answer changes only with the operator's
  // branches.
  auto check = [&] { return Call(*session, MakeRequest(comm::kFnAccountCheck, {{comm::kTagFundAccount, account}})); };
  EXPECT_EQ(count(), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
  // An account of another branch is answered as unknown, so the reply does not tell that it
  // exists.
  EXPECT_EQ(check().end.code, kCodeUnknownFundAccount);

  // Written straight into the table, the session is not revoked and the
  // next request sees the new branches.
  const std::string id = std::string("'") + kOneBranchOperator + "'";
  Exec("INSERT INTO tCZYYYB (CZY, YYB) VALUES (" + id + ", '0202')");
  EXPECT_EQ(count(), Scalar("SELECT count(*) FROM tZJZH WHERE YYB IN ('0101', '0202')"));
  // The account and the session are the same as before; only the added branch turns the refusal
  // into a success.
  EXPECT_EQ(check().end.code, 0);
  const Answer branches = Call(*session, MakeRequest(comm::kFnPermittedBranches, {}));
  // The next line reads the first package, so the test must stop if there is none.
  ASSERT_EQ(branches.packages.size(), 1u);
  EXPECT_EQ(FieldText(branches.packages[0], comm::kTagBranches), "0101,0202");

  // No branch left: every request on fund accounts and customers is refused.
  Exec("DELETE FROM tCZYYYB WHERE CZY = " + id);
  // With no branch left, the statement is refused with a code of its own rather than answered with
  // a count of 0.
  EXPECT_EQ(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").end.code, kCodeNoBranchPermitted);
  // The account exists and was accepted a moment ago, so these refusals come from the missing
  // branches and not from the account.
  for (int32_t function : {comm::kFnAccountCheck, comm::kFnDepositoryBank, comm::kFnRegister, comm::kFnUnregister}) {
    SCOPED_TRACE(function);
    const Answer refused = Call(*session, MakeRequest(function, {{comm::kTagFundAccount, account}}));
    EXPECT_EQ(refused.end.code, kCodeNoBranchPermitted) << refused.Text();
    EXPECT_TRUE(refused.packages.empty());
  }
  // Asking for one's own branches is treated differently: the list is simply empty, so no package
  // arrives.
  EXPECT_TRUE(Call(*session, MakeRequest(comm::kFnPermittedBranches, {})).packages.empty());
}

// Differs from the test above in the way the branches change: SetOperator ends the open session,
// where a direct write to the table leaves it running.
TEST_F(BranchFilterTest, BranchesChangedByTheOperatorCommandEndTheSessionAndHoldAtTheNextLogin) {
  auto session = LoggedIn(kOneBranchOperator);
  std::string error;
  ASSERT_TRUE(SetOperator(path_, kOneBranchOperator, "", "0101,0202", error)) << error;
  // The old session gets no count at all, neither for the old branches nor for the new ones.
  EXPECT_EQ(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").end.code, comm::kCodeSessionExpired);

  // Logging in again replaces the expired session, and the new one starts with both branches.
  session = LoggedIn(kOneBranchOperator);
  Rows rows;
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
  EXPECT_EQ(rows.Text(0, "N"), Scalar("SELECT count(*) FROM tZJZH WHERE YYB IN ('0101', '0202')"));
}

}  // namespace
}  // namespace movara::server::testing
