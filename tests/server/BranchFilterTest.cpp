// Request 400001 as an operator of some branches: whatever the statement,
// its answer is the answer of a database that held only the rows of those
// branches, and no statement reaches the tables past the filter.

#include "tests/server/CandidateStatements.h"
#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Operators.h"

#include <algorithm>
#include <cstdio>

namespace movara::server::testing {
namespace {

using TextTable = std::vector<std::vector<std::string>>;

std::string RealText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The rows of an answer as texts, sorted: fields by their type.
TextTable AnswerTable(const Rows& rows) {
  TextTable table;
  for (const std::string& row : rows.rows) {
    std::vector<std::string>& cells = table.emplace_back();
    for (const FieldDef& field : rows.layout.fields) {
      switch (field.type) {
        case FieldType::Text: cells.push_back(GbkToUtf8(GetText(row.data(), field))); break;
        case FieldType::Real: cells.push_back(RealText(GetReal(row.data(), field))); break;
        case FieldType::Integer: cells.push_back(std::to_string(GetInteger(row.data(), field))); break;
      }
    }
  }
  std::sort(table.begin(), table.end());
  return table;
}

// The rows of `sql` run by SQLite alone on the file at `path`, rendered as
// the answer's fields render them (NULL as "" or 0).
TextTable DirectTable(const std::string& path, const std::string& sql, const RecordLayout& layout) {
  TextTable table;
  std::string error;
  std::unique_ptr<Database> db = Database::Open(path, Database::Access::ReadOnly, error);
  EXPECT_TRUE(db) << error;
  if (!db) return table;
  Statement stmt = db->Prepare(sql, error);
  EXPECT_TRUE(stmt) << error;
  while (stmt && stmt.Step() == SQLITE_ROW) {
    std::vector<std::string>& cells = table.emplace_back();
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      const int column = static_cast<int>(i);
      switch (layout.fields[i].type) {
        case FieldType::Text: cells.emplace_back(stmt.Text(column)); break;
        case FieldType::Real: cells.push_back(RealText(stmt.Real(column))); break;
        case FieldType::Integer: cells.push_back(std::to_string(stmt.Integer(column))); break;
      }
    }
  }
  std::sort(table.begin(), table.end());
  return table;
}

struct Statement400001 {
  const char* what;
  const char* area;
  std::string sql;
  std::string direct = {};  // the statement for SQLite alone when it differs
};

const std::vector<Statement400001>& OrdinaryAndHostileStatements() {
  static const std::vector<Statement400001> statements = {
      {"every account", "ACCOUNT", "SELECT * FROM tZJZH"},
      {"the view's schema named", "ACCOUNT", "SELECT ZJZH, YYB FROM temp.tZJZH", "SELECT ZJZH, YYB FROM tZJZH"},
      {"count", "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"},
      {"aggregates by branch", "ACCOUNT",
       "SELECT YYB, count(*) AS N, sum(SRYE) AS SRYE, max(KHXM) AS KHXM FROM tZJZH GROUP BY YYB"},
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
       " SELECT A.ZJZH, N.I AS ZHZT FROM tZJZH A, N"},
      {"scalar subqueries", "ACCOUNT", "SELECT (SELECT count(*) FROM tYZZZDY) AS N, (SELECT sum(SRYE) FROM tZJZH) AS SRYE"},
      {"in a subquery", "ACCOUNT", "SELECT ZJZH, KHXM FROM tZJZH WHERE ZJZH IN (SELECT ZJZH FROM tCGZHDY)"},
      {"exists elsewhere", "ACCOUNT",
       "SELECT 1 AS N WHERE EXISTS (SELECT 1 FROM tZJZH WHERE YYB NOT IN ('0101','0102','0201'))"},
      {"the five largest", "ACCOUNT", "SELECT ZJZH, SRYE FROM (SELECT * FROM tZJZH ORDER BY SRYE DESC, ZJZH, BZ LIMIT 5)"},
      {"an offset", "ACCOUNT", "SELECT ZJZH FROM tZJZH ORDER BY ZJZH, BZ LIMIT 3 OFFSET 2"},
      {"self join", "ACCOUNT", "SELECT A.ZJZH, B.BZ FROM tZJZH A JOIN tZJZH B ON A.ZJZH = B.ZJZH"},
      {"the branches named", "ACCOUNT", "SELECT ZJZH FROM tZJZH WHERE YYB IN ('0101','0102','0201','0202','0301')"},
      {"candidates with a transfer bank", "ACCOUNT", kBranchModeStatement},
      {"candidates of all customers", "ACCOUNT", kAllCustomersStatement},
      {"customers", "CUSTOMER", "SELECT * FROM tKHXX"},
      {"customers counted", "CUSTOMER", "SELECT count(*) AS N, min(ZJBH) AS ZJBH FROM tKHXX"},
      {"customers of other branches", "CUSTOMER", "SELECT KHH, ZJBH FROM tKHXX WHERE YYB <> '0101'"},
  };
  return statements;
}

class BranchFilterTest : public ServerTest {
 protected:
  // A copy of the database without the rows outside `branches` (an SQL
  // list): what those operators should see.
  std::string PermittedCopy(const std::string& branches) {
    const std::string copy = (directory_ / ("permitted-" + std::to_string(++copies_) + ".db")).string();
    Exec("VACUUM INTO '" + copy + "'");
    std::string error;
    std::unique_ptr<Database> db = Database::Open(copy, Database::Access::ReadWrite, error);
    EXPECT_TRUE(db) << error;
    const std::string prune =
        "DELETE FROM tYZZZDY WHERE NOT EXISTS (SELECT 1 FROM tZJZH Z WHERE Z.ZJZH = tYZZZDY.ZJZH AND Z.YYB IN (" +
        branches + "));"
        "DELETE FROM tCGZHDY WHERE NOT EXISTS (SELECT 1 FROM tZJZH Z WHERE Z.ZJZH = tCGZHDY.ZJZH AND Z.YYB IN (" +
        branches + "));"
        "DELETE FROM tZJZH WHERE YYB NOT IN (" + branches + ");"
        "DELETE FROM tKHXX WHERE YYB IS NULL OR YYB NOT IN (" + branches + ");";
    EXPECT_TRUE(db && db->Exec(prune.c_str(), error)) << error;
    return copy;
  }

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
    int hiding = 0;
    for (const Statement400001& s : OrdinaryAndHostileStatements()) {
      SCOPED_TRACE(s.what);
      Rows rows;
      if (!ParseRows(Query(session, s.area, s.sql), rows)) {
        ADD_FAILURE() << s.sql << " was not answered";
        continue;
      }
      const TextTable answer = AnswerTable(rows);
      const std::string& direct = s.direct.empty() ? s.sql : s.direct;
      EXPECT_EQ(answer, DirectTable(permitted, direct, rows.layout)) << s.sql;
      if (answer != DirectTable(path_, direct, rows.layout)) ++hiding;
    }
    return hiding;
  }

  int copies_ = 0;
};

TEST_F(BranchFilterTest, EveryStatementAnswersAsIfOnlyThePermittedBranchesExisted) {
  // A correspondence and a customer of a permitted branch, and a fund
  // account held in two currencies, with arrangements, in another.
  Exec("INSERT INTO tZJZH VALUES ('020199990001', '020199990001', '李億', '0201', 'RMB', 10, 0),"
       " ('020199990001', '020199990001', '李億', '0201', 'USD', 20, 0);"
       "INSERT INTO tYZZZDY VALUES ('020199990001', '020199990001', 'USD', 'GSYH', '6222000000000001', '0201');"
       "INSERT INTO tKHXX (KHH, KHXM, YYB) VALUES ('020199990001', '李億', '0201'), ('999999999999', 'x', NULL);");
  ASSERT_NE(Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"), "0");
  ASSERT_NE(Scalar("SELECT count(*) FROM tCGZHDY C JOIN tZJZH Z ON Z.ZJZH = C.ZJZH WHERE Z.YYB = '0101'"), "0");

  auto one = LoggedIn(kOneBranchOperator);
  const int hidden = ExpectOnlyPermittedRows(*one, PermittedCopy("'0101'"));
  EXPECT_GT(hidden, 18) << "most statements meet rows of other branches";

  std::string error;
  ASSERT_TRUE(SetOperator(path_, "op2", "pw-two", "0102,0201", error)) << error;
  auto two = LogInAs("op2", "pw-two");
  EXPECT_GT(ExpectOnlyPermittedRows(*two, PermittedCopy("'0102','0201'")), 18);
}

TEST_F(BranchFilterTest, AnOperatorOfEveryBranchSeesEveryRowThatHasABranch) {
  auto session = LoggedIn(kAllBranchesOperator);
  for (const char* sql : {"SELECT * FROM tZJZH", "SELECT * FROM tYZZZDY", kBranchModeStatement, kAllCustomersStatement}) {
    SCOPED_TRACE(sql);
    Rows rows;
    ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", sql), rows));
    EXPECT_EQ(AnswerTable(rows), DirectTable(path_, sql, rows.layout));
  }
}

TEST_F(BranchFilterTest, NoStatementReachesATablePastTheFilter) {
  struct Bypass {
    const char* what;
    const char* area;
    const char* sql;
    int32_t code;
  };
  const Bypass bypasses[] = {
      {"schema named", "ACCOUNT", "SELECT * FROM main.tZJZH", kCodeTableRefused},
      {"schema quoted", "ACCOUNT", "SELECT YHZH FROM \"main\".\"tYZZZDY\"", kCodeTableRefused},
      {"schema in capitals, no column read", "ACCOUNT", "SELECT count(*) AS N FROM MAIN.tCGZHDY", kCodeTableRefused},
      {"schema in a subquery", "ACCOUNT", "SELECT ZJZH FROM tZJZH WHERE ZJZH IN (SELECT ZJZH FROM main.tYZZZDY)",
       kCodeTableRefused},
      {"cte named like the view", "ACCOUNT", "WITH tZJZH AS (SELECT * FROM main.tZJZH) SELECT * FROM tZJZH",
       kCodeTableRefused},
      {"cte of a cte", "ACCOUNT",
       "WITH tYZZZDY AS (SELECT * FROM main.tYZZZDY), X AS (SELECT * FROM tYZZZDY) SELECT * FROM X",
       kCodeTableRefused},
      {"customers", "CUSTOMER", "SELECT ZJBH FROM main.tKHXX", kCodeTableRefused},
      {"customers from the account area", "ACCOUNT", "SELECT ZJBH FROM tKHXX", kCodeTableRefused},
      {"customers by the view's schema", "ACCOUNT", "SELECT ZJBH FROM temp.tKHXX", kCodeTableRefused},
      {"the views' definitions", "ACCOUNT", "SELECT sql FROM sqlite_temp_schema", kCodeTableRefused},
      {"the views' definitions by schema", "ACCOUNT", "SELECT sql FROM temp.sqlite_master", kCodeTableRefused},
      {"the filter's function", "ACCOUNT", "SELECT movara_branch_permitted('0201') AS N", kCodeFunctionRefused},
      {"dropping a view", "ACCOUNT", "DROP VIEW tZJZH", kCodeNotReadOnly},
  };
  auto session = LoggedIn(kOneBranchOperator);
  for (const Bypass& b : bypasses) {
    SCOPED_TRACE(b.what);
    const Answer answer = Query(*session, b.area, b.sql);
    EXPECT_EQ(answer.end.code, b.code) << answer.Text();
    EXPECT_TRUE(answer.packages.empty());
  }
  // The views are still in place.
  Rows rows;
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
  EXPECT_EQ(rows.Text(0, "N"), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
}

TEST_F(BranchFilterTest, BranchesChangedByAnotherProgramHoldAtTheNextRequest) {
  auto session = LoggedIn(kOneBranchOperator);
  const std::string account = Scalar("SELECT ZJZH FROM tZJZH WHERE YYB = '0202' LIMIT 1");
  auto count = [&] {
    Rows rows;
    EXPECT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
    return rows.rows.empty() ? std::string() : rows.Text(0, "N");
  };
  auto check = [&] { return Call(*session, MakeRequest(comm::kFnAccountCheck, {{comm::kTagFundAccount, account}})); };
  EXPECT_EQ(count(), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0101'"));
  EXPECT_EQ(check().end.code, kCodeBranchNotPermitted);

  // Written straight into the table, the session is not revoked and the
  // next request sees the new branches.
  const std::string id = std::string("'") + kOneBranchOperator + "'";
  Exec("INSERT INTO tCZYYYB (CZY, YYB) VALUES (" + id + ", '0202')");
  EXPECT_EQ(count(), Scalar("SELECT count(*) FROM tZJZH WHERE YYB IN ('0101', '0202')"));
  EXPECT_EQ(check().end.code, 0);
  const Answer branches = Call(*session, MakeRequest(comm::kFnPermittedBranches, {}));
  ASSERT_EQ(branches.packages.size(), 1u);
  EXPECT_EQ(FieldText(branches.packages[0], comm::kTagBranches), "0101,0202");

  // No branch left: every request on fund accounts and customers is refused.
  Exec("DELETE FROM tCZYYYB WHERE CZY = " + id);
  EXPECT_EQ(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").end.code, kCodeNoBranchPermitted);
  for (int32_t function : {comm::kFnAccountCheck, comm::kFnDepositoryBank, comm::kFnRegister, comm::kFnUnregister}) {
    SCOPED_TRACE(function);
    const Answer refused = Call(*session, MakeRequest(function, {{comm::kTagFundAccount, account}}));
    EXPECT_EQ(refused.end.code, kCodeNoBranchPermitted) << refused.Text();
    EXPECT_TRUE(refused.packages.empty());
  }
  EXPECT_TRUE(Call(*session, MakeRequest(comm::kFnPermittedBranches, {})).packages.empty());
}

TEST_F(BranchFilterTest, BranchesChangedByTheOperatorCommandEndTheSessionAndHoldAtTheNextLogin) {
  auto session = LoggedIn(kOneBranchOperator);
  std::string error;
  ASSERT_TRUE(SetOperator(path_, kOneBranchOperator, "", "0101,0202", error)) << error;
  EXPECT_EQ(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").end.code, comm::kCodeSessionExpired);

  session = LoggedIn(kOneBranchOperator);
  Rows rows;
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH"), rows));
  EXPECT_EQ(rows.Text(0, "N"), Scalar("SELECT count(*) FROM tZJZH WHERE YYB IN ('0101', '0202')"));
}

}  // namespace
}  // namespace movara::server::testing
