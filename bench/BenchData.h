#pragma once
// What the benchmarks select on the demo database: the branches (every one,
// or those an option names), every former bank the panel offers, and the
// candidate statement over them.

#include <string>

// The branch codes joined by ",".
std::string AllBranches(const std::string& database);
// `chosen` (codes joined by ","), or every branch when it is empty.
std::string BranchesOrAll(const std::string& database, const std::string& chosen);
// Every former-bank code the panel offers (transfer banks the institution
// table names), joined by ",".
std::string OldBankCodes(const std::string& database);
// The panel's candidate statement of `mode` (1 or 2) over `branches` and
// every former bank, in RMB.
std::string CandidateStatementFor(const std::string& database, int mode, const std::string& branches);
// The customers of `branches`: the rows of tKHXX an export over them
// fetches. -1 when they cannot be counted.
long CustomersOf(const std::string& database, const std::string& branches);
