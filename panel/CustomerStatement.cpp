/*
 * Builds the SELECT texts for customer rows of tKHXX, either one for a branch list or several that
 * split the customer numbers into blocks. The lists of branches and risk levels are inserted as
 * given and must already be SQL lists, while customer numbers are quoted here.
 */
#include "panel/CustomerStatement.h"

#include "panel/CandidateStatement.h"

#include <algorithm>

namespace {

std::string Statement(const char* columns, const std::string& condition, const std::string& riskList) {
  std::string statement = std::string("SELECT ") + columns + " FROM tKHXX";
  if (!condition.empty()) statement += " WHERE " + condition;
  if (!riskList.empty()) statement += (condition.empty() ? " WHERE" : " AND") + std::string(" FXJB IN (") + riskList + ")";
  return statement;
}

}  // namespace

std::vector<std::string> BuildCustomerStatements(const char* columns, const std::string& branchList,
                                                 const std::string& riskList,
                                                 const std::vector<std::string>& customerNumbers,
                                                 size_t perStatement) {
  if (!branchList.empty()) return {Statement(columns, "YYB IN (" + branchList + ")", riskList)};
  std::vector<std::string> statements;
  // A block size of 0 would keep the loop from advancing.
  perStatement = std::max<size_t>(perStatement, 1);
  for (size_t first = 0; first < customerNumbers.size(); first += perStatement) {
    std::string list;
    // The last block may be short: 450 numbers at 200 each give 0 to 199, 200 to 399 and 400 to
    // 449.
    const size_t end = std::min(customerNumbers.size(), first + perStatement);
    for (size_t i = first; i < end; ++i) {
      if (i > first) list += ',';
      list += SqlLiteral(customerNumbers[i]);
    }
    statements.push_back(Statement(columns, "KHH IN (" + list + ")", riskList));
  }
  return statements;
}
