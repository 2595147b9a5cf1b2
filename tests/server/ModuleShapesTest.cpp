// The allow-list of request 400001 against the statements the module
// builds, by the panel's and the writers' own functions: every statement
// they can send has its shape on the list, and every shape on the list is
// one of theirs.

#include "bankfile/CustomerFields.h"
#include "panel/CandidateStatement.h"
#include "panel/CustomerStatement.h"
#include "platform/text/Gbk.h"
#include "server/StatementGate.h"
#include "server/shapes/Constructs.h"
#include "server/shapes/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace movara::server::testing {
namespace {

// The branch picker's texts and the ticked codes of the bank and risk
// combos as the controls give them: one code, several, blanks and empty
// items (CodeItems drops them), a quote inside a code.
const std::vector<std::string> kBranchTexts = {"0101", "0101,0102,0201", " 0101 , ,0102", "01'1"};
const std::vector<std::string> kBankTexts = {"", "GSYH", "GSYH,JSYH,NYYH", "GS'H"};
const std::vector<std::string> kRiskTexts = {"", "1", "1,2,3"};
const std::vector<std::string> kCurrencies = {"RMB", "USD"};

// Customer numbers of the candidates, as many as a fetch may meet: one, a
// statement's worth, and more than one statement takes.
std::vector<std::string> CustomerNumbers(size_t count) {
  std::vector<std::string> numbers;
  for (size_t i = 0; i < count; ++i) numbers.push_back("0101" + std::to_string(10000000 + i));
  numbers.push_back("01'0");
  return numbers;
}

void AddAll(std::map<std::string, std::string>& statements, const std::vector<std::string>& built,
            const std::string& what) {
  for (const std::string& statement : built) statements.emplace(GbkToUtf8(statement), what);
}

// Each statement (UTF-8, as the server reads it) and what built it.
std::map<std::string, std::string> ModuleStatements() {
  std::map<std::string, std::string> statements;
  // The query command: branch mode 1 needs an old bank (OnQuery asks for
  // one), any other mode takes none too.
  for (int mode : {1, 2}) {
    for (const std::string& branches : kBranchTexts) {
      for (const std::string& banks : kBankTexts) {
        if (mode == 1 && banks.empty()) continue;
        for (const std::string& currency : kCurrencies) {
          AddAll(statements, {BuildCandidateStatement(mode, branches, banks, currency)},
                 "candidates, mode " + std::to_string(mode));
        }
      }
    }
  }
  // A single customer's bank account, looked up when old banks are ticked.
  for (const std::string& banks : kBankTexts) {
    if (banks.empty()) continue;
    AddAll(statements, {BuildBankAccountStatement("010100000107", "010100000107", "RMB", banks)}, "bank account");
  }
  // The writers' customer-details fetch: ICBC's columns with and without
  // risk levels, the other writers' without; over the export's branches
  // in the branch modes, over the candidates' customers in
  // single-customer mode, in statements of every size a fetch sends.
  struct Fetch {
    const char* writer;
    const char* columns;
    std::vector<std::string> risks;
  };
  const Fetch fetches[] = {{"ICBC", customer::kIcbcColumns, kRiskTexts},
                           {"Hundsun, CCB, BOC", customer::kColumns, {""}}};
  for (const Fetch& fetch : fetches) {
    for (const std::string& risks : fetch.risks) {
      const std::string riskList = SqlCodeList(risks);
      for (const std::string& branches : kBranchTexts) {
        AddAll(statements, BuildCustomerStatements(fetch.columns, SqlCodeList(branches), riskList, {}),
               std::string(fetch.writer) + " details by branch");
      }
      for (size_t customers : {size_t{1}, kCustomersPerStatement, kCustomersPerStatement + 1, size_t{450}}) {
        for (size_t perStatement : {kCustomersPerStatement, size_t{1}, size_t{7}}) {
          AddAll(statements,
                 BuildCustomerStatements(fetch.columns, "", riskList, CustomerNumbers(customers), perStatement),
                 std::string(fetch.writer) + " details by customer");
        }
      }
    }
  }
  return statements;
}

std::string ShapeOf(const std::string& statement) {
  shapes::Shape shape;
  Refusal refusal;
  EXPECT_TRUE(shapes::ShapeOf(statement, shapes::Caps{}, shape, refusal)) << refusal.text << ": " << statement;
  EXPECT_TRUE(shapes::CheckConstructs(shape.Tokens(), refusal)) << refusal.text << ": " << statement;
  return shape.Text();
}

const shapes::AllowList& ModuleList() {
  static StatementGate gate;
  static const bool opened = [] {
    std::string error;
    const bool open = gate.Open({}, error);
    EXPECT_TRUE(open) << error;
    return open;
  }();
  EXPECT_TRUE(opened);
  return gate.Allowed();
}

TEST(ModuleShapes, EveryStatementTheModuleSendsHasItsShapeOnTheList) {
  const std::map<std::string, std::string> statements = ModuleStatements();
  ASSERT_GT(statements.size(), 100u);
  std::set<std::string> missing;
  for (const auto& [statement, what] : statements) {
    const std::string shape = ShapeOf(statement);
    if (!ModuleList().Contains(shape) && missing.insert(shape).second) {
      ADD_FAILURE() << what << ": the shape is not on the allow-list:\n" << shape;
    }
  }
}

TEST(ModuleShapes, EveryShapeOnTheListIsOneTheModuleBuilds) {
  std::set<std::string> built;
  for (const auto& [statement, what] : ModuleStatements()) built.insert(ShapeOf(statement));
  ASSERT_FALSE(ModuleList().Shapes().empty());
  for (const std::string& shape : ModuleList().Shapes()) {
    EXPECT_EQ(built.count(shape), 1u) << "a shape the module never builds:\n" << shape;
  }
  EXPECT_EQ(built.size(), ModuleList().Shapes().size());
}

TEST(ModuleShapes, ACustomerDetailsFetchOfEveryChunkSizeIsOneShape) {
  // However many customer numbers a statement names, and whichever, the
  // fetch keeps to one shape: one list placeholder.
  std::set<std::string> shapes;
  for (size_t perStatement : {size_t{1}, size_t{2}, size_t{7}, kCustomersPerStatement}) {
    for (const std::string& statement :
         BuildCustomerStatements(customer::kColumns, "", "", CustomerNumbers(3 * kCustomersPerStatement), perStatement)) {
      shapes.insert(ShapeOf(GbkToUtf8(statement)));
    }
  }
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_NE(shapes.begin()->find("KHH IN (?*)"), std::string::npos) << *shapes.begin();
}

}  // namespace
}  // namespace movara::server::testing
