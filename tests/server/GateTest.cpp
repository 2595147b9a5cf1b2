// Request 400001 behind its gate, on either engine: the module's own
// statements (built by the panel's and the writers' functions) run as
// their shapes with the literals bound, and answer exactly as the
// statements as sent; a statement off the list is refused alike whatever
// it holds and logged by its shape's digest alone; a firm's shapes run
// beside the module's.

#include "tests/server/ServerFixture.h"

#include "bankfile/CustomerFields.h"
#include "panel/CandidateStatement.h"
#include "panel/CustomerStatement.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/shapes/Shape.h"

#include <algorithm>
#include <mutex>

namespace movara::server::testing {
namespace {

// An answer as its structure and its rows' bytes, in order.
struct Answered {
  // Structure and rows stay empty when the code is not 0 or the rows do not parse, so two refusals
  // with the same code compare as equal. Whoever compares answers must therefore check the code as
  // well.
  int32_t code = 0;
  std::string structure;
  std::vector<std::string> rows;
  // Rows are compared position by position, which works because Ask sorts them first: the same
  // rows delivered in another order still count as the same answer.
  bool operator==(const Answered& other) const {
    return code == other.code && structure == other.structure && rows == other.rows;
  }
};

// gtest prints a failed comparison through this operator. It gives the number of rows and not
// their bytes, which would not be readable text.
std::ostream& operator<<(std::ostream& out, const Answered& answered) {
  return out << "code " << answered.code << ", " << answered.structure << ", " << answered.rows.size() << " rows";
}

class GateTest : public ServerTest {
 protected:
  // Allow-list mode is set before a test body runs; AskAll overwrites it when it needs the answers
  // of the statements as sent.
  GateTest() { admission_ = Admission::AllowList; }

  Answered Ask(comm::ServiceSession& session, const std::string& area, const std::string& gbkStatement) {
    // The panel's functions build GBK text while the request carries UTF-8, so the conversion
    // belongs here, once for each statement.
    const Answer answer = Query(session, area, GbkToUtf8(gbkStatement));
    Answered answered;
    answered.code = answer.end.code;
    Rows rows;
    if (answer.end.code == 0 && ParseRows(answer, rows)) {
      answered.structure = rows.structure;
      answered.rows = rows.rows;
      // SQL promises no row order without ORDER BY, and a shape with bound values may be run by
      // another plan than the text with its literals. Sorting keeps such a difference from failing
      // the comparison.
      std::sort(answered.rows.begin(), answered.rows.end());
    }
    return answered;
  }

  // Each statement's answer as operator `id`, with the engine admitting
  // statements as `admission` says.
  std::vector<Answered> AskAll(Admission admission, const char* id,
                               const std::vector<std::pair<std::string, std::string>>& statements) {
    // The mode has to be set before OpenEngine, and the session has to come from the engine opened
    // here, or the statements would still be answered under the previous mode.
    admission_ = admission;
    OpenEngine();
    auto session = LoggedIn(id);
    std::vector<Answered> answers;
    // All statements go through one session in turn, so a shape met a second time runs after an
    // earlier use with other literals; a value left bound from before would show up as a wrong
    // answer.
    for (const auto& [area, statement] : statements) answers.push_back(Ask(*session, area, statement));
    return answers;
  }

  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : Table(sql)) values.push_back(row.at(0));
    return values;
  }

  // Joins without quoting: {"0101", "0102"} becomes 0101,0102 and an empty list becomes an empty
  // string. Where a quoted SQL list is needed, the tests pass codes through SqlCodeList.
  static std::string Joined(const std::vector<std::string>& codes) {
    std::string text;
    for (const std::string& code : codes) text += (text.empty() ? "" : ",") + code;
    return text;
  }
};

TEST_F(GateTest, TheModulesStatementsAnswerAsTheStatementsThemselves) {
  const std::string branches = Joined(Column("SELECT DISTINCT YYB FROM tZJZH ORDER BY YYB"));
  const std::string banks = Joined(Column("SELECT DISTINCT YHDM FROM tYZZZDY ORDER BY YHDM"));
  const std::string risks = Joined(Column("SELECT DISTINCT FXJB FROM tKHXX WHERE FXJB IS NOT NULL ORDER BY FXJB"));
  ASSERT_FALSE(banks.empty());
  ASSERT_FALSE(risks.empty());
  // With 140 numbers found and the one added below there are 141, enough for the size of 100 to
  // give one full list and a second of 41.
  std::vector<std::string> customers = Column("SELECT KHH FROM tKHXX ORDER BY KHH LIMIT 140");
  customers.push_back("999999999999");
  const auto account = Table("SELECT KHH, ZJZH, BZ FROM tYZZZDY ORDER BY ZJZH LIMIT 1").at(0);

  std::vector<std::pair<std::string, std::string>> statements;
  for (int mode : {1, 2}) {
    for (const std::string& oldBanks : {banks, std::string("GSYH"), std::string()}) {
      // Mode 1 is not built without old banks, so the two modes give five statements: two for mode
      // 1 and three for mode 2.
      if (mode == 1 && oldBanks.empty()) continue;
      statements.emplace_back("ACCOUNT", BuildCandidateStatement(mode, branches, oldBanks, "RMB"));
    }
  }
  statements.emplace_back("ACCOUNT", BuildBankAccountStatement(account[0], account[1], account[2], banks));
  // ICBC's columns with and without risk levels, the other writers'
  // without.
  const std::pair<const char*, std::string> fetches[] = {
      {customer::kIcbcColumns, ""}, {customer::kIcbcColumns, SqlCodeList(risks)}, {customer::kColumns, ""}};
  for (const auto& [columns, riskList] : fetches) {
    {
      for (const std::string& statement : BuildCustomerStatements(columns, SqlCodeList(branches), riskList, {})) {
        statements.emplace_back("CUSTOMER", statement);
      }
      // Lists of many lengths: 1, 2, 3, 5, 17, 100 and what is left.
      for (size_t perStatement : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{17}, size_t{100}}) {
        // Twice the size plus one gives two full lists and a remainder of one: for 17 that is 35
        // customers, split 17, 17 and 1. For 100 the 201 wanted are cut to the customers there
        // are.
        std::vector<std::string> some(customers.begin(), customers.begin() + std::min<size_t>(perStatement * 2 + 1, customers.size()));
        for (const std::string& statement : BuildCustomerStatements(columns, "", riskList, some, perStatement)) {
          statements.emplace_back("CUSTOMER", statement);
        }
      }
    }
  }
  // Guards against a comparison that passes because hardly anything was built.
  ASSERT_GT(statements.size(), 40u);
  // The two operators see different branches, so the comparison also covers the branch
  // restriction: a shape that ran without it would give the second operator more rows than the
  // statement as sent.
  for (const char* id : {kAllBranchesOperator, kOneBranchOperator}) {
    SCOPED_TRACE(id);
    const std::vector<Answered> asSent = AskAll(Admission::FilterOnly, id, statements);
    const std::vector<Answered> shaped = AskAll(Admission::AllowList, id, statements);
    size_t withRows = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
      // The code is checked apart from the comparison below, since a statement refused in both
      // modes would compare as equal.
      EXPECT_EQ(shaped[i].code, 0) << statements[i].second;
      EXPECT_EQ(shaped[i], asSent[i]) << statements[i].second;
      if (!shaped[i].rows.empty()) ++withRows;
    }
    // Two empty answers agree whatever the bound values were, so more than half of the statements
    // must bring rows for the comparison to mean anything.
    EXPECT_GT(withRows, statements.size() / 2);
  }
}

TEST_F(GateTest, LiteralsReachTheDatabaseAsTheClientWroteThem) {
  // Quotes, a backslash, "%", GBK characters whose second byte is "|" or
  // "\" (億 83 7C, 乗 81 5C): each customer number found as it is, and
  // only it.
  const std::vector<std::string> numbers = {"01'2\"3", "01\\2%", "\xD5\xC5\x83\x7C", "\x81\x5C\x83\x7C", "01''"};
  std::string insert;
  for (const std::string& number : numbers) {
    // The rows go under branch 0101 because the operator used below is op0101; in another branch
    // they would be outside what that session may read.
    insert += "INSERT INTO tKHXX (KHH, KHXM, YYB) VALUES (" + SqlLiteral(GbkToUtf8(number)) + ", 'x', '0101');";
  }
  Exec(insert);
  auto session = LoggedIn(kOneBranchOperator);
  for (const std::string& number : numbers) {
    SCOPED_TRACE(GbkToUtf8(number));
    // The second entry matches none of the inserted numbers. It makes the list two long while one
    // row is still the right answer. A quote lost or doubled on the way would turn 01'' into
    // another number and find nothing.
    const std::vector<std::string> statements = BuildCustomerStatements(customer::kColumns, "", "", {number, "none"});
    ASSERT_EQ(statements.size(), 1u);
    Rows rows;
    ASSERT_TRUE(ParseRows(Query(*session, "CUSTOMER", GbkToUtf8(statements[0])), rows));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "KHH"), GbkToUtf8(number));
  }
  // All of them in one list.
  const std::vector<std::string> statements = BuildCustomerStatements(customer::kColumns, "", "", numbers);
  ASSERT_EQ(statements.size(), 1u);
  Rows rows;
  ASSERT_TRUE(ParseRows(Query(*session, "CUSTOMER", GbkToUtf8(statements[0])), rows));
  EXPECT_EQ(rows.rows.size(), numbers.size());
}

// Collects the engine's log lines while it lives.
class LogCapture {
 public:
  // SetLogSink hands back the sink it replaces, which is kept for the destructor. The lambda holds
  // a pointer to this object, so the object must stay where it is while the sink is installed.
  LogCapture() : previous_(SetLogSink([this](std::string_view line) {
                   std::lock_guard lock(mutex_);
                   text_ += std::string(line) + "\n";
                 })) {}
  // The old sink returns in the destructor's body, which runs before the members are destroyed, so
  // no line is sent to a string already gone through this sink.
  ~LogCapture() { SetLogSink(previous_); }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  // Declared last on purpose of order: members are initialised as declared, so the mutex and the
  // text exist before this initialiser installs a sink that uses them.
  LogSink previous_;
};

std::string DigestOf(const std::string& sql) {
  shapes::Shape shape;
  Refusal refusal;
  // The digest is worked out with the server's own shape functions, so the test holds no fixed
  // digest. A statement that yields no shape fails the calling test here.
  EXPECT_TRUE(shapes::ShapeOf(sql, shapes::Caps{}, shape, refusal)) << refusal.text << ": " << sql;
  return shapes::Digest(shape.Text());
}

TEST_F(GateTest, AStatementOffTheListIsRefusedAlikeAndLoggedByItsShapeAlone) {
  const std::string moduleStatement = GbkToUtf8(BuildCustomerStatements(customer::kColumns, "'0101'", "", {})[0]);
  // Two of these are the module's own statement with something appended; ORDER BY KHH alone is
  // enough to put it off the list. The other appended condition and the remaining three carry a
  // literal that must not reach the log.
  const std::string offTheList[] = {
      "SELECT KHH, ZJBH FROM tKHXX WHERE KHH = 'SECRET-7341'",
      moduleStatement + " AND ZJBH = 'SECRET-7341'",
      moduleStatement + " ORDER BY KHH",
      "DELETE FROM tKHXX WHERE KHH = 'SECRET-7341'",
      "SELECT ZJBH FROM main.tKHXX WHERE ZJBH > 'SECRET-7341'",
  };
  // Declared before the session, so it is installed before the login and, as locals are destroyed
  // in reverse, removed after the session has ended.
  LogCapture log;
  auto session = LoggedIn(kOneBranchOperator);
  for (const std::string& sql : offTheList) {
    SCOPED_TRACE(sql);
    const Answer answer = Query(*session, "CUSTOMER", sql);
    EXPECT_EQ(answer.end.code, kCodeStatementNotAllowed);
    EXPECT_EQ(answer.Text(), "不允许执行此SQL语句");
    EXPECT_TRUE(answer.packages.empty());
    EXPECT_NE(log.Text().find("shape=" + DigestOf(sql)), std::string::npos) << log.Text();
  }
  EXPECT_EQ(log.Text().find("SECRET"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("operator=op0101 area=CUSTOMER"), std::string::npos) << log.Text();
  // One the lexer cannot read is refused as unreadable, before any shape.
  EXPECT_EQ(Query(*session, "CUSTOMER", "SELECT 'SECRET-7341").end.code, kCodeStatementInvalid);
  EXPECT_EQ(log.Text().find("SECRET"), std::string::npos) << log.Text();
  // The module's own statement runs all along.
  Rows rows;
  EXPECT_TRUE(ParseRows(Query(*session, "CUSTOMER", moduleStatement), rows));
}

TEST_F(GateTest, AFirmsShapesRunBesideTheModulesAndABadOneKeepsTheEngineShut) {
  EngineOptions options;
  // The placeholder (?*) takes a whole list, here the two branches sent below. The request writes
  // its keywords in lower case and still matches, so a shape does not depend on the case of
  // keywords.
  options.extraShapes = "-- the firm's report of accounts per branch\n"
                        "SELECT YYB, count(*) AS N FROM tZJZH WHERE YYB IN (?*) GROUP BY YYB ORDER BY YYB\n";
  OpenEngine(options);
  auto session = LoggedIn(kAllBranchesOperator);
  Rows rows;
  ASSERT_TRUE(ParseRows(Query(*session, "ACCOUNT",
                              "select YYB, count(*) as N from tZJZH where YYB in ('0101', '0102') group by YYB order by YYB"),
                        rows));
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.Text(1, "YYB"), "0102");
  EXPECT_EQ(rows.Text(1, "N"), Scalar("SELECT count(*) FROM tZJZH WHERE YYB = '0102'"));
  // The module's statements still run; anything else is still refused.
  EXPECT_TRUE(ParseRows(Query(*session, "CUSTOMER", GbkToUtf8(BuildCustomerStatements(customer::kColumns, "'0101'", "", {})[0])), rows));
  // This very text is accepted as a shape in the lists below, but this engine was not given it, so
  // it is refused here.
  EXPECT_EQ(Query(*session, "ACCOUNT", "SELECT YYB FROM tZJZH").end.code, kCodeStatementNotAllowed);

  const std::pair<std::string, const char*> refused[] = {
      {"SELECT YYB FROM tZJZH WHERE YYB = '0101'", "firm.txt, line 2: not written as a shape"},
      {"SELECT YYB FROM tZJZH WHERE YYB = ? UNION SELECT YYB FROM tKHXX", "firm.txt, line 2: a construct"},
  };
  for (const auto& [line, reason] : refused) {
    SCOPED_TRACE(line);
    engine_.reset();
    EngineOptions bad;
    bad.extraShapes = "SELECT YYB FROM tZJZH\n" + line + "\n";
    bad.extraShapesOrigin = "firm.txt";
    std::string error;
    EXPECT_FALSE(Engine::Open(Database().Location(), bad, error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST_F(GateTest, AKeptStatementStillStreamingIsNotHandedToTheNextRequest) {
  EngineOptions options;
  // Packages this small split the answer, so the first request is still in the middle of its rows
  // when the second begins.
  options.packageBytes = 200;
  OpenEngine(options);
  auto session = LoggedIn(kAllBranchesOperator);
  // Only the branch literal differs between two calls, so both requests have one shape and would
  // compete for the same kept statement.
  const auto request = [](const std::string& branch) {
    return MakeRequest(comm::kFnSqlQuery,
                       {{comm::kTagDataArea, "CUSTOMER"},
                        {comm::kTagStatement, GbkToUtf8(BuildCustomerStatements(customer::kColumns, SqlLiteral(branch), "", {})[0])}});
  };
  // The first answer is left after its first rows while the same shape
  // runs for another branch.
  auto first = session->Handle(request("0101"));
  comm::Package package;
  comm::Outcome end;
  ASSERT_TRUE(first->Next(package, end));  // the structure
  Rows structure;
  Answer head;
  head.packages.push_back(package);
  ASSERT_TRUE(first->Next(package, end));
  head.packages.push_back(package);
  ASSERT_TRUE(ParseRows(head, structure));
  Rows second;
  // Call runs the second request to its end while the first is still held open. Had it taken over
  // the first one's statement, rows of 0101 or a wrong count would appear here.
  ASSERT_TRUE(ParseRows(Call(*session, request("0202")), second));
  EXPECT_EQ(std::to_string(second.rows.size()), Scalar("SELECT count(*) FROM tKHXX WHERE YYB = '0202'"));
  for (size_t i = 0; i < second.rows.size(); ++i) EXPECT_EQ(second.Text(i, "YYB"), "0202");
  // Whatever the first answer still gives (the rest of its rows, or its
  // end on an engine whose connection ran the second), it is its own.
  Answer rest = head;
  while (first->Next(package, end)) rest.packages.push_back(package);
  // The copy of head supplies the packages already taken, which Next does not give again; end is
  // what the last call of Next left behind.
  rest.end = end;
  if (end.code == 0) {
    Rows all;
    ASSERT_TRUE(ParseRows(rest, all));
    EXPECT_EQ(std::to_string(all.rows.size()), Scalar("SELECT count(*) FROM tKHXX WHERE YYB = '0101'"));
    for (size_t i = 0; i < all.rows.size(); ++i) EXPECT_EQ(all.Text(i, "YYB"), "0101");
  } else {
    EXPECT_LT(end.code, 0);
  }
}

}  // namespace
}  // namespace movara::server::testing
