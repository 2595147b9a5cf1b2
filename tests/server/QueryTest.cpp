// Request 400001: admission of statements, the structure string and the
// streamed rows.

#include "tests/server/CandidateStatements.h"
#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Log.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;

// Integer rows without end for all purposes here (billions), from a cross
// join that calls no function.
constexpr const char* kEndlessIntegers = "SELECT A.ZHZT FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D";

// The code each engine refuses a statement with; 0: the engine has no such
// statement (it is not sent there).
struct RefusedStatement {
  // Goes into the failure trace, so it has to tell one case from the next. The engine never sees
  // it.
  const char* what;
  // Sent as the data area of the request. The same SQL can pass in one area and fail in another:
  // tZJZH belongs to ACCOUNT and is refused under CUSTOMER.
  const char* area;
  const char* sql;
  // A 0 makes the loop skip the case, so this table cannot express "this statement succeeds".
  // Statements that must pass belong in the test of admitted forms.
  int32_t sqlite;
  int32_t postgres;
};

TEST_F(ServerTest, StatementsOutsideOneReadOnlySelectOfTheAreaAreRefused) {
  // Several cases pin down where a statement ends. In "SELECT 'a;b' AS A; DELETE ..." the first
  // semicolon is text and the second one ends the statement, so the code is the one for a second
  // statement, not for a syntax error. "  ;  " holds only an end and counts as no statement at
  // all.
  const RefusedStatement cases[] = {
      {"insert", "ACCOUNT", "INSERT INTO tCGZHDY (ZJZH) VALUES ('1')", kCodeNotReadOnly, kCodeNotReadOnly},
      {"delete", "ACCOUNT", "DELETE FROM tCGZHDY", kCodeNotReadOnly, kCodeNotReadOnly},
      {"update", "CUSTOMER", "UPDATE tKHXX SET KHXM = 'x'", kCodeNotReadOnly, kCodeNotReadOnly},
      {"create", "ACCOUNT", "CREATE TABLE tX (A INTEGER)", kCodeNotReadOnly, kCodeNotReadOnly},
      {"transaction", "ACCOUNT", "BEGIN", kCodeNotReadOnly, kCodeNotReadOnly},
      {"explain", "ACCOUNT", "EXPLAIN SELECT ZJZH FROM tZJZH", kCodeNotReadOnly, kCodeNotReadOnly},
      {"second statement", "ACCOUNT", "SELECT ZJZH FROM tZJZH; DELETE FROM tCGZHDY", kCodeSecondStatement,
       kCodeSecondStatement},
      {"second select", "ACCOUNT", "SELECT ZJZH FROM tZJZH;SELECT KHH FROM tZJZH", kCodeSecondStatement,
       kCodeSecondStatement},
      {"statement after a comment", "ACCOUNT", "SELECT ZJZH FROM tZJZH; -- more\nDELETE FROM tCGZHDY",
       kCodeSecondStatement, kCodeSecondStatement},
      {"statement after a block comment", "ACCOUNT", "SELECT ZJZH FROM tZJZH /* x */; SELECT 1 AS A",
       kCodeSecondStatement, kCodeSecondStatement},
      {"statement after a quoted text", "ACCOUNT", "SELECT 'a;b' AS A; DELETE FROM tCGZHDY", kCodeSecondStatement,
       kCodeSecondStatement},
      {"statement after a transaction's end", "ACCOUNT", "SELECT ZJZH FROM tZJZH; COMMIT; DELETE FROM tCGZHDY",
       kCodeSecondStatement, kCodeSecondStatement},
      {"attach", "ACCOUNT", "ATTACH DATABASE 'other.db' AS other", kCodeAttachRefused, kCodeStatementInvalid},
      {"pragma", "ACCOUNT", "PRAGMA table_info(tZJZH)", kCodePragmaRefused, kCodeStatementInvalid},
      {"pragma write", "ACCOUNT", "PRAGMA query_only=0", kCodePragmaRefused, kCodeStatementInvalid},
      {"operators", "ACCOUNT", "SELECT CZY, MMHASH FROM tCZY", kCodeTableRefused, kCodeTableRefused},
      {"count of operators", "ACCOUNT", "SELECT count(*) AS N FROM tCZY", kCodeTableRefused, kCodeTableRefused},
      {"count of operators through an alias", "ACCOUNT", "SELECT count(*) AS N FROM tCZY X", kCodeTableRefused,
       kCodeTableRefused},
      {"sessions", "ACCOUNT", "SELECT LPHASH FROM tCZYHH", kCodeTableRefused, kCodeTableRefused},
      {"count of the schema", "ACCOUNT", "SELECT count(*) AS N FROM sqlite_master", kCodeTableRefused, 0},
      {"schema", "ACCOUNT", "SELECT name FROM sqlite_schema", kCodeTableRefused, 0},
      {"other area", "CUSTOMER", "SELECT ZJZH FROM tZJZH", kCodeTableRefused, kCodeTableRefused},
      {"other area in subquery", "ACCOUNT", "SELECT ZJZH FROM tZJZH WHERE KHH IN (SELECT KHH FROM tKHXX)",
       kCodeTableRefused, kCodeTableRefused},
      {"dictionary", "ACCOUNT", "SELECT YHDM FROM tYZZZCS", kCodeTableRefused, kCodeTableRefused},
      {"unknown area", "OTHER", "SELECT ZJZH FROM tZJZH", kCodeUnknownDataArea, kCodeUnknownDataArea},
      {"no area", "", "SELECT ZJZH FROM tZJZH", kCodeUnknownDataArea, kCodeUnknownDataArea},
      {"random", "ACCOUNT", "SELECT random() AS R FROM tZJZH", kCodeFunctionRefused, 0},
      {"extension", "ACCOUNT", "SELECT load_extension('x') AS R", kCodeFunctionRefused, 0},
      {"printf", "ACCOUNT", "SELECT printf('%s', ZJZH) AS R FROM tZJZH", kCodeFunctionRefused, 0},
      {"no alias", "ACCOUNT", "SELECT COUNT(*) FROM tZJZH", kCodeColumnName, kCodeColumnName},
      {"duplicate names", "ACCOUNT", "SELECT A.ZJZH, B.ZJZH FROM tZJZH A JOIN tYZZZDY B ON A.ZJZH = B.ZJZH",
       kCodeDuplicateColumn, kCodeDuplicateColumn},
      {"empty", "ACCOUNT", "", kCodeNoStatement, kCodeNoStatement},
      {"blanks", "ACCOUNT", "  ;  ", kCodeNoStatement, kCodeNoStatement},
      {"syntax", "ACCOUNT", "SELEC ZJZH FROM tZJZH", kCodeStatementInvalid, kCodeStatementInvalid},
      // PostgreSQL's own ways out: files and programs of the database
      // server, other connections, settings (the role, the bounds, the
      // search path), tables of the schema and of the catalog by name,
      // locks and writes inside a query.
      {"a file of the database server", "ACCOUNT", "SELECT pg_read_file('/etc/passwd') AS R", 0,
       kCodeFunctionRefused},
      {"a file's bytes", "ACCOUNT", "SELECT pg_read_binary_file('/etc/passwd') AS R", 0, kCodeFunctionRefused},
      {"a folder of the database server", "ACCOUNT", "SELECT pg_ls_dir('.') AS R", 0, kCodeFunctionRefused},
      {"a file as a large object", "ACCOUNT", "SELECT lo_import('/etc/passwd') AS R", 0, kCodeFunctionRefused},
      {"a program", "ACCOUNT", "COPY (SELECT 1) TO PROGRAM 'id'", 0, kCodeNotReadOnly},
      {"a file written", "ACCOUNT", "COPY tZJZH TO '/tmp/movara-copy'", 0, kCodeNotReadOnly},
      {"another database", "ACCOUNT", "SELECT * FROM dblink('dbname=postgres', 'SELECT 1') AS T(A INTEGER)", 0,
       kCodeStatementInvalid},
      {"no time bound", "ACCOUNT", "SELECT set_config('statement_timeout', '0', false) AS R", 0,
       kCodeFunctionRefused},
      {"another role", "ACCOUNT", "SELECT set_config('role', 'none', true) AS R", 0, kCodeFunctionRefused},
      {"another search path", "ACCOUNT", "SELECT set_config('search_path', 'pg_temp', false) AS R", 0,
       kCodeFunctionRefused},
      {"a setting by a statement", "ACCOUNT", "SET statement_timeout = 0", 0, kCodeNotReadOnly},
      {"the role reset", "ACCOUNT", "RESET ROLE", 0, kCodeNotReadOnly},
      {"the session's user", "ACCOUNT", "SET SESSION AUTHORIZATION DEFAULT", 0, kCodeNotReadOnly},
      {"unbounded temporary files", "ACCOUNT", "SELECT movara_limit_temp_files(-1) AS R", 0, kCodeFunctionRefused},
      {"other connections", "ACCOUNT", "SELECT pid FROM pg_stat_activity", 0, kCodeFunctionRefused},
      {"another connection ended", "ACCOUNT", "SELECT pg_terminate_backend(pg_backend_pid()) AS R", 0,
       kCodeFunctionRefused},
      {"another statement cancelled", "ACCOUNT", "SELECT pg_cancel_backend(pg_backend_pid()) AS R", 0,
       kCodeFunctionRefused},
      {"operators by schema", "ACCOUNT", "SELECT MMHASH FROM movara.tCZY", 0, kCodeTableRefused},
      {"the branch filter's table", "ACCOUNT", "SELECT * FROM tCXYYB", 0, kCodeTableRefused},
      {"password hashes of roles", "ACCOUNT", "SELECT rolpassword FROM pg_authid", 0, kCodeTableRefused},
      {"rows locked", "ACCOUNT", "SELECT ZJZH FROM tZJZH FOR UPDATE", 0, kCodeNotReadOnly},
      {"a write inside a query", "ACCOUNT", "WITH X AS (DELETE FROM tCGZHDY RETURNING ZJZH) SELECT ZJZH FROM X", 0,
       kCodeNotReadOnly},
      {"a table made by a query", "ACCOUNT", "SELECT ZJZH INTO tX FROM tZJZH", 0, kCodeStatementInvalid},
      {"a statement after a dollar-quoted text", "ACCOUNT", "SELECT $$a;b$$ AS A; DELETE FROM tCGZHDY", 0,
       kCodeSecondStatement},
  };
  auto session = LoggedIn();
  // Taken before the first case, because many of the write attempts aim at tCGZHDY. The count is
  // compared as text, the form Scalar returns.
  const std::string correspondences = Scalar("SELECT count(*) FROM tCGZHDY");
  std::map<int32_t, std::string> texts;
  for (const RefusedStatement& c : cases) {
    const int32_t code = OnPostgres() ? c.postgres : c.sqlite;
    // Skips before the trace and the query, so a statement meant for the other engine is not even
    // sent.
    if (code == 0) continue;
    SCOPED_TRACE(c.what);
    const Answer answer = Query(*session, c.area, c.sql);
    EXPECT_EQ(answer.end.code, code) << answer.Text();
    // Not even the structure may have gone out: a refusal has to be settled before the first
    // package. This matters for cases such as duplicate column names, where the SQL itself is
    // valid.
    EXPECT_TRUE(answer.packages.empty());
    EXPECT_FALSE(answer.Text().empty());
    // Keeps one text per code, the last one seen. Cases that share a code may therefore word their
    // refusals differently.
    texts[answer.end.code] = answer.Text();
  }
  // Shows that no refused INSERT or DELETE changed the number of rows. The UPDATE on tKHXX is
  // outside what this count can see and rests on its code alone.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY"), correspondences);
  // Every kind of refusal explains itself with a text of its own.
  std::map<std::string, int32_t> codesByText;
  // emplace reports false when the text is already a key. As texts has one entry per code, that
  // can only mean two different codes share the same words.
  for (const auto& [code, text] : texts) EXPECT_TRUE(codesByText.emplace(text, code).second) << text;
}

// Functions standing in FROM act as tables, so they could slip past a check that looks only at
// table names or only at called expressions. The test asks for any negative code and does not fix
// which rule refuses them.
TEST_F(ServerTest, TableValuedFunctionsAreRefused) {
  auto session = LoggedIn();
  // Both lists deduce to std::initializer_list<const char*>, whatever their lengths, which is what
  // lets the conditional in the loop choose between them. An entry of another type would break
  // that.
  const auto sqlite = {"SELECT * FROM pragma_table_info('tCZY')", "SELECT * FROM json_each('[1,2]')"};
  const auto postgres = {"SELECT * FROM pg_ls_dir('.')", "SELECT * FROM pg_stat_get_activity(NULL)",
                         "SELECT * FROM pg_catalog.pg_options_to_table((SELECT useconfig FROM pg_shadow LIMIT 1))"};
  for (const char* sql : OnPostgres() ? postgres : sqlite) {
    SCOPED_TRACE(sql);
    const Answer answer = Query(*session, "ACCOUNT", sql);
    EXPECT_LT(answer.end.code, 0);
    EXPECT_TRUE(answer.packages.empty());
  }
}

// The counterpart of the refusal table: semicolons, blanks and comments after the one statement do
// not make a second one, even when a block comment is left open. Only admission is tested, not the
// rows returned.
TEST_F(ServerTest, AdmittedStatementsMayUseHarmlessFormsAndTrailingSemicolons) {
  // Forms that call a function the area's roles may not call on
  // PostgreSQL (trim, LIKE, = on integers, +) are refused there for it.
  struct Form {
    const char* sql;
    // Defaults to false so that a form accepted by both engines needs only its SQL. The two
    // count/max/min forms show the difference: with TRIM around min(YYB) PostgreSQL refuses,
    // without it both accept.
    bool withheldOnPostgres = false;
  };
  auto session = LoggedIn();
  // The list type is spelled out because nested braces give auto nothing to deduce from. The loop
  // keeps the temporary list alive until it ends.
  for (const Form& form : std::initializer_list<Form>{
           {"SELECT ZJZH FROM tZJZH;;  "},
           {"WITH X AS (SELECT ZJZH, BZ FROM tZJZH) SELECT ZJZH FROM X WHERE BZ = 'RMB'"},
           {"SELECT count(*) AS N, max(SRYE) AS SRYE, TRIM(min(YYB)) AS YYB FROM tZJZH", true},
           {"SELECT count(*) AS N, max(SRYE) AS SRYE, min(YYB) AS YYB, COALESCE(max(KHXM), '') AS KHXM FROM tZJZH"},
           {"SELECT ZJZH FROM tZJZH WHERE KHXM LIKE '王%' AND CAST(ZHZT AS INTEGER) = 0", true},
           {"SELECT ZJZH FROM tZJZH WHERE KHXM IN ('王芳') AND CAST(ZHZT AS INTEGER) <> 3"},
           {"WITH X AS (SELECT ZJZH FROM tZJZH) SELECT count(*) AS N FROM X"},
           {"WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 5) SELECT count(*) AS C FROM N",
            true},
           {"SELECT count(*) AS N FROM (SELECT ZJZH FROM tZJZH) AS X"},
           {"SELECT ZJZH FROM tZJZH; -- the candidates"},
           {"SELECT ZJZH FROM tZJZH -- the candidates"},
           {"SELECT ZJZH FROM tZJZH; /* the candidates */ ;"},
           {"SELECT ZJZH FROM tZJZH; /* unterminated"},
       }) {
    SCOPED_TRACE(form.sql);
    const Answer answer = Query(*session, "ACCOUNT", form.sql);
    // A withheld form must fail with exactly this code. If the area's role were granted the
    // function, the test would fail here, and the flag would have to change with the grant.
    if (OnPostgres() && form.withheldOnPostgres) {
      EXPECT_EQ(answer.end.code, kCodeFunctionRefused) << answer.Text();
      continue;
    }
    Rows rows;
    EXPECT_TRUE(ParseRows(answer, rows));
  }
}

// Compares what arrives through the protocol with what the fixture reads directly from the
// database, so an error in encoding or in column order shows up as a difference.
TEST_F(ServerTest, CandidateStatementsGetTheirStructureAndTheRowsTheDatabaseHolds) {
  auto session = LoggedIn();
  for (const char* sql : {kBranchModeStatement, kAllCustomersStatement}) {
    SCOPED_TRACE(sql);
    Rows rows;
    ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT", sql), rows));
    EXPECT_EQ(rows.structure, "KHH[C12],KHXM[C16],ZJZH[C14],SRYE[R14.2],YHZH[C32],YYB[C4]");
    // The statement is placed inside a subquery to count its rows, so it must not end in a
    // semicolon or a line comment. The alias X is there because a database may demand a name for a
    // subquery in FROM.
    EXPECT_EQ(std::to_string(rows.rows.size()), Scalar(std::string("SELECT count(*) FROM (") + sql + ") AS X"));
    // Stops here on an empty result, since the checks below read row 0.
    ASSERT_FALSE(rows.rows.empty());
    // Whichever row comes first supplies the key for the direct lookups, so the test does not
    // depend on the order of the rows.
    const std::string account = rows.Text(0, "ZJZH");
    EXPECT_EQ(rows.Text(0, "KHXM"), Scalar("SELECT KHXM FROM tZJZH WHERE ZJZH = '" + account + "'"));
    EXPECT_DOUBLE_EQ(rows.Real(0, "SRYE"), std::stod(Scalar("SELECT SRYE FROM tZJZH WHERE ZJZH = '" + account + "'")));
  }
}

// Fixes the byte layout of a row. The widths add up to 16 + 4 + 8 + 4 = 32 bytes with nothing
// between the fields, and both rows are compared whole, padding included.
TEST_F(ServerTest, RowsCarryGbkTextCutToWidthWholeCharactersNullsAndNumbers) {
  // 欧阳堃億彧喆明天下: 18 GBK bytes, cut to 16; "A营业部" in a 4-byte field
  // keeps "A营" (3 bytes), as the next character would be split. The
  // operator may work on that branch too.
  Exec("INSERT INTO tZJZH VALUES ('999900000001', '999000000001', '欧阳堃億彧喆明天下', 'A营业部', 'RMB', 1234.5, 1);"
       "INSERT INTO tZJZH VALUES ('999900000002', '999000000002', NULL, '0101', 'USD', NULL, NULL);"
       "INSERT INTO tCZYYYB VALUES ('op', 'A营业部');");
  // The rows and the operator's right to the extra branch are in place before the login. Without
  // that right the first row, of branch 'A营业部', would not be one the operator may see.
  auto session = LoggedIn();
  Rows rows;
  // ORDER BY decides which row is index 0, and the byte comparisons below depend on it.
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT",
                              "SELECT KHXM, YYB, SRYE, ZHZT FROM tZJZH WHERE ZJZH IN ('999900000001', '999900000002')"
                              " ORDER BY ZJZH"),
                        rows));
  ASSERT_EQ(rows.structure, "KHXM[C16],YYB[C4],SRYE[R14.2],ZHZT[I]");
  ASSERT_EQ(rows.rows.size(), 2u);

  // Eight characters of two bytes fill the field, so the ninth is dropped. A text that fills its
  // width has no terminator, and a reader must go by the width from the structure.
  std::string expected = Utf8ToGbk("欧阳堃億彧喆明天");  // exactly 16 bytes, no NUL
  // One byte for A and two for 营 leave a single byte, too few for 部, so a NUL fills it.
  expected += Utf8ToGbk("A营") + std::string(1, '\0');
  const double balance = 1234.5;
  char bytes[8];
  std::memcpy(bytes, &balance, sizeof bytes);  // the test machine is little-endian like the layout
  expected.append(bytes, sizeof bytes);
  // The length is given because the literal contains NULs: without it the string would stop after
  // the first byte. The value is ZHZT = 1 as four bytes, lowest first.
  expected += std::string("\x01\x00\x00\x00", 4);
  EXPECT_EQ(rows.rows[0], expected);

  // NULL gives empty text and zero.
  const std::string second = std::string(16, '\0') + "0101" + std::string(8, '\0') + std::string(4, '\0');
  // "0101" fills its four bytes exactly. The NULL balance and status are the same bytes as a real
  // 0, so a client cannot tell them apart.
  EXPECT_EQ(rows.rows[1], second);
}

// An expression has no declared width, so its result name is looked up among the columns of the
// area, ignoring case, and the type found there is used. A plain column keeps its own type even
// under a new name, and a name that is not found gives C255.
TEST_F(ServerTest, ExpressionColumnsTakeTheTypeOfTheColumnOfTheirName) {
  auto session = LoggedIn();
  struct Case {
    const char* area;
    const char* sql;
    const char* structure;
    // Calls a function the area's roles may not call on PostgreSQL, which
    // refuses it; the COALESCE forms below make the same columns there.
    bool withheldOnPostgres = false;
  };
  // SRYE * 2 AS srye becomes srye[R14.2]: the type comes from SRYE, the spelling from the
  // statement. count(*) AS N is C255 although it is a number, as no column is called N. ZJZH is
  // C255 under CUSTOMER because that area has no such column, while ACCOUNT gives it C14.
  const Case cases[] = {
      {"ACCOUNT", "SELECT UPPER(KHXM) AS KHXM, SRYE * 2 AS srye, ZHZT + 1 AS ZHZT FROM tZJZH",
       "KHXM[C16],srye[R14.2],ZHZT[I]", true},
      {"ACCOUNT", "SELECT COALESCE(KHXM, '') AS KHXM, COALESCE(SRYE, SRYE) AS srye, COALESCE(ZHZT, ZHZT) AS ZHZT"
       " FROM tZJZH", "KHXM[C16],srye[R14.2],ZHZT[I]"},
      {"ACCOUNT", "SELECT COALESCE(B.YHZH, '') AS YHZH, TRIM(A.YHDM) AS YHDM FROM tCGZHDY A, tYZZZDY B",
       "YHZH[C32],YHDM[C4]", true},
      {"ACCOUNT", "SELECT COALESCE(B.YHZH, '') AS YHZH, COALESCE(A.YHDM, '') AS YHDM FROM tCGZHDY A, tYZZZDY B",
       "YHZH[C32],YHDM[C4]"},
      {"ACCOUNT", "SELECT KHH || '-' || YYB AS LABEL, count(*) AS N FROM tZJZH GROUP BY KHH, YYB",
       "LABEL[C255],N[C255]", true},
      {"ACCOUNT", "SELECT COALESCE(KHH, YYB) AS LABEL, count(*) AS N FROM tZJZH GROUP BY KHH, YYB",
       "LABEL[C255],N[C255]"},
      {"ACCOUNT", "SELECT KHH AS 客户号, SRYE AS 上日余额 FROM tZJZH", "客户号[C12],上日余额[R14.2]"},
      {"CUSTOMER", "SELECT TRIM(DZ) AS DZ, KHRQ, ABS(JGBZ) AS ZJZH FROM tKHXX", "DZ[C60],KHRQ[I],ZJZH[C255]", true},
      {"CUSTOMER", "SELECT COALESCE(DZ, '') AS DZ, KHRQ, COALESCE(JGBZ, JGBZ) AS ZJZH FROM tKHXX",
       "DZ[C60],KHRQ[I],ZJZH[C255]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Answer answer = Query(*session, c.area, c.sql);
    if (OnPostgres() && c.withheldOnPostgres) {
      EXPECT_EQ(answer.end.code, kCodeFunctionRefused) << answer.Text();
      continue;
    }
    Rows rows;
    ASSERT_TRUE(ParseRows(answer, rows));
    // The structure travels in GBK, which matters for the Chinese aliases, so it is converted
    // before the comparison with the UTF-8 literal.
    EXPECT_EQ(GbkToUtf8(rows.structure), c.structure);
  }
}

TEST_F(ServerTest, AnAnswerWithoutRowsIsItsStructureAlone) {
  auto session = LoggedIn();
  const Answer answer = Query(*session, "ACCOUNT", "SELECT YHZH FROM tYZZZDY WHERE KHH = 'nobody'");
  Rows rows;
  ASSERT_TRUE(ParseRows(answer, rows));
  EXPECT_EQ(rows.structure, "YHZH[C32]");
  // The structure is sent even when no row follows, and no empty package of rows comes after it. A
  // client can thus set up its columns from an empty answer.
  EXPECT_EQ(answer.packages.size(), 1u);
}

TEST_F(ServerTest, LargeResultsArriveInPackagesOfWholeRowsNearTheAimedSize) {
  EngineOptions options;
  options.packageBytes = 1000;
  // The engine is opened anew to take the options, and the login comes after it so that the
  // session belongs to this engine.
  OpenEngine(options);
  auto session = LoggedIn();
  const Answer answer = Query(*session, "CUSTOMER", "SELECT KHH, KHXM, ZJBH FROM tKHXX");  // 58-byte rows
  Rows rows;
  ASSERT_TRUE(ParseRows(answer, rows));
  EXPECT_EQ(rows.rows.size(), static_cast<size_t>(kDemoCustomers));
  // Makes sure that the loop below has packages to look at. With too few of them it would pass
  // without checking anything.
  ASSERT_GT(answer.packages.size(), 10u);
  // Leaves out the first package, which brings the structure, and the last, which holds whatever
  // rows remain. Writing i + 1 < size avoids subtracting from an unsigned size.
  for (size_t i = 1; i + 1 < answer.packages.size(); ++i) {
    // 17 rows make 986 bytes, and an 18th would make 1044 and pass the 1000 asked for. A package
    // is closed before that row instead of splitting it.
    EXPECT_EQ(answer.packages[i].Find(comm::kTagRows)->text.size(), 17u * 58u);  // floor(1000 / 58) rows
  }
}

TEST_F(ServerTest, RowsAreProducedAsPackagesAreAskedFor) {
  // An endless result: the first packages must come at once, which they
  // cannot if the server collected the result before answering.
  auto session = LoggedIn();
  const auto start = std::chrono::steady_clock::now();
  // Uses the stream directly, since collecting the answer to its end would not return in useful
  // time. The stream is left unfinished, and it is destroyed before the session because it was
  // declared after it.
  auto stream = session->Handle(MakeRequest(
      comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"},
                          {comm::kTagStatement, kEndlessIntegers}}));
  comm::Package package;
  comm::Outcome end;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(stream->Next(package, end)) << i;
  // Looks at the fourth package only. ZHZT is a 4-byte integer and the single column, so a
  // remainder would mean a row was split.
  EXPECT_EQ(package.Find(comm::kTagRows)->text.size() % 4, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ServerTest, ARunawayStatementIsInterruptedAtItsBound) {
  EngineOptions options;
  options.statementMilliseconds = 1000;
  OpenEngine(options);
  auto session = LoggedIn();
  const auto start = std::chrono::steady_clock::now();
  // count(*) gives no row until the whole join has been walked, so the bound must take effect
  // while the database is still working on the first row, not between rows or packages.
  const Answer answer = Query(*session, "ACCOUNT",
                              "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D, tZJZH E");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.end.code, kCodeStatementTimeout) << answer.Text();
  // Slightly below the 1000 ms bound to allow for differences between clocks. It shows that the
  // statement really ran and was not refused at once.
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(ServerTest, TimeSpentWaitingForTheClientDoesNotCountAgainstTheBound) {
  EngineOptions options;
  options.statementMilliseconds = 1000;
  options.packageBytes = 2000;
  OpenEngine(options);
  auto session = LoggedIn();
  auto stream = session->Handle(MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "CUSTOMER"},
                                                                {comm::kTagStatement, "SELECT KHH, DZ FROM tKHXX"}}));
  comm::Package package;
  comm::Outcome end;
  int packages = 0;
  while (stream->Next(package, end)) {
    // Each pause is shorter than the bound, but three of them make 1350 ms, more than the 1000
    // allowed. The statement survives only if the time between calls to Next is left out of the
    // count.
    if (++packages <= 3) std::this_thread::sleep_for(450ms);
  }
  EXPECT_EQ(end.code, 0) << GbkToUtf8(end.message);
  // More than three packages means that all three pauses took place and that rows still came after
  // them.
  EXPECT_GT(packages, 3);
}

TEST_F(ServerTest, ABigAnswerReadSlowlyIsNotCutByTheTimeTheClientTakes) {
  // 40,000 rows, more than a connection to the database holds unread: the
  // database waits to send the rest while the client takes longer than
  // the bound.
  EngineOptions options;
  options.statementMilliseconds = 1000;
  OpenEngine(options);
  auto session = LoggedIn();
  const char* sql = "SELECT A.KHH, B.DZ FROM tKHXX A, tKHXX B";
  auto stream = session->Handle(
      MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "CUSTOMER"}, {comm::kTagStatement, sql}}));
  Answer answer;
  comm::Package package;
  // The outcome goes straight into answer.end, so the answer built here has the same shape as one
  // from Query and ParseRows can judge it.
  while (stream->Next(package, answer.end)) {
    // The package is moved out and the same variable is filled again by the next call to Next.
    answer.packages.push_back(std::move(package));
    // Three pauses of 600 ms make 1800 ms against a bound of 1000. Rows of 72 bytes (12 + 60) come
    // to about 2.9 MB, so much of the result is still to be sent during them.
    if (answer.packages.size() <= 3) std::this_thread::sleep_for(600ms);
  }
  Rows rows;
  ASSERT_TRUE(ParseRows(answer, rows));
  EXPECT_EQ(rows.rows.size(), static_cast<size_t>(kDemoCustomers * kDemoCustomers));
}

TEST_F(ServerTest, DictionaryTablesArriveWholeAndOrderedByCode) {
  auto session = LoggedIn();
  Rows banks;
  ASSERT_TRUE(ParseRows(Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tWBJGDM"}})), banks));
  EXPECT_EQ(banks.structure, "JGDM[C4],JGMC[C40]");
  ASSERT_EQ(std::to_string(banks.rows.size()), Scalar("SELECT count(*) FROM tWBJGDM"));
  // Strictly less, so this checks both the ascending order and that no code appears twice.
  for (size_t i = 1; i < banks.rows.size(); ++i) EXPECT_LT(banks.Text(i - 1, "JGDM"), banks.Text(i, "JGDM"));

  // tYZZZCS keeps its entry order: GSYH comes again after JTYH.
  Rows transfer;
  ASSERT_TRUE(ParseRows(Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tYZZZCS"}})), transfer));
  ASSERT_GE(transfer.rows.size(), 4u);
  // Sorting by code would put the two GSYH entries next to each other. Finding JTYH between them
  // shows that the entry order was kept.
  EXPECT_EQ(transfer.Text(0, "YHDM"), "GSYH");
  EXPECT_EQ(transfer.Text(2, "YHDM"), "JTYH");
  EXPECT_EQ(transfer.Text(3, "YHDM"), "GSYH");

  Rows codes;
  ASSERT_TRUE(ParseRows(Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tXTDM"}})), codes));
  EXPECT_EQ(codes.structure, "FLDM[C10],DM[C10],MC[C40]");

  // tBZ too: RMB, entered first, comes first.
  Rows currencies;
  ASSERT_TRUE(ParseRows(Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tBZ"}})), currencies));
  ASSERT_EQ(currencies.rows.size(), 3u);
  // In alphabetical order HKD would come first, so RMB at the front and HKD at the end rule out
  // sorting by code.
  EXPECT_EQ(currencies.Text(0, "BZ"), "RMB");
  EXPECT_EQ(currencies.Text(2, "BZ"), "HKD");

  // tCZY and tZJZH exist in the database, so existing is not enough: the name must be one of the
  // dictionary tables. The empty name gets the same code.
  for (const char* name : {"tCZY", "tZJZH", "sqlite_schema", ""}) {
    SCOPED_TRACE(name);
    const Answer refused = Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, name}}));
    EXPECT_EQ(refused.end.code, kCodeUnknownDictionary);
    EXPECT_TRUE(refused.packages.empty());
  }
}

TEST_F(ServerTest, ADictionaryTableMissingFromTheDatabaseIsRefusedByNameAndTheOthersAreServed) {
  // The tables are dropped before the engine is opened again, because the missing ones are
  // reported while it opens.
  Exec("DROP TABLE tYZZZCS; DROP TABLE tGJDM;");
  std::string log;
  // The sink writes into the local log by reference, so it must be replaced before log goes out of
  // scope. SetLogSink returns the previous sink, which is put back right after opening.
  const LogSink quiet = SetLogSink([&log](std::string_view line) { log += std::string(line) + "\n"; });
  OpenEngine();  // opens all the same, and says what it lacks
  SetLogSink(quiet);
  EXPECT_NE(log.find("dictionary table tYZZZCS is missing"), std::string::npos) << log;
  EXPECT_NE(log.find("dictionary table tGJDM is missing"), std::string::npos) << log;
  auto session = LoggedIn();
  for (const char* missing : {"tYZZZCS", "tGJDM"}) {
    SCOPED_TRACE(missing);
    const Answer refused = Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, missing}}));
    // Not the code for an unknown dictionary: the name is a valid one, but the database lacks the
    // table. The text must name the table so that the operator can tell which one.
    EXPECT_EQ(refused.end.code, kCodeDictionaryMissing);
    EXPECT_NE(refused.Text().find(missing), std::string::npos) << refused.Text();
    EXPECT_TRUE(refused.packages.empty());
  }
  Rows banks;
  // Missing tables affect only requests for themselves; tWBJGDM is still served with its rows.
  EXPECT_TRUE(ParseRows(Call(*session, MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tWBJGDM"}})), banks));
  EXPECT_FALSE(banks.rows.empty());
}

}  // namespace
}  // namespace movara::server::testing
