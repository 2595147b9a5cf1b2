#pragma once
// The statements of the bank writers' customer-details fetch over tKHXX.

#include <cstddef>
#include <string>
#include <vector>

// Customer numbers named by one statement when the fetch is limited to the
// candidates' customers.
constexpr size_t kCustomersPerStatement = 200;

// The statements that read `columns` (a select list) of tKHXX for one
// export, without an ordering clause. With a branch list (SqlCodeList), one
// statement over those branches. Without one, the customers of
// `customerNumbers`, each an SQL string literal, at most `perStatement` to a
// statement (none when there is no customer number). `riskList`, an SQL
// list of risk levels, adds that condition to each statement when not
// empty.
std::vector<std::string> BuildCustomerStatements(const char* columns, const std::string& branchList,
                                                 const std::string& riskList,
                                                 const std::vector<std::string>& customerNumbers,
                                                 size_t perStatement = kCustomersPerStatement);
