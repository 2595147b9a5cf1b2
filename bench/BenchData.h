#pragma once
// What the benchmarks select on the demo database: every branch, every
// former bank the panel offers, and the candidate statement over them.

#include <string>

// The branch codes joined by ",".
std::string AllBranches(const std::string& database);
// Every former-bank code the panel offers (transfer banks the institution
// table names), joined by ",".
std::string OldBankCodes(const std::string& database);
// The panel's candidate statement of `mode` (1 or 2) over every branch and
// former bank, in RMB.
std::string CandidateStatementFor(const std::string& database, int mode);
