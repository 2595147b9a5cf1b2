#pragma once
// The statements the panel sends over fund accounts and transfer
// arrangements.

#include <string>
#include <vector>

// The codes of a comma-separated code text, blanks around codes and empty
// items dropped ("0101, ,0102" gives 0101 and 0102).
std::vector<std::string> CodeItems(const std::string& codes);

// The SQL list of a comma-separated code text (its CodeItems): each code an
// SQL string literal, a quote inside doubled ("0101, ,0102" gives
// '0101','0102'). Empty when no code is left.
std::string SqlCodeList(const std::string& codes);

// An SQL string literal of one value, a quote inside doubled.
std::string SqlLiteral(const std::string& value);

// mode 1: accounts of the branches with a transfer arrangement at one of
// the old banks; any other mode: every account of the branches, with the
// bank account of such an arrangement where there is one (empty when no
// old bank is given). `branches` must name at least one branch and, in
// mode 1, `oldBanks` at least one bank.
std::string BuildCandidateStatement(int mode, const std::string& branches, const std::string& oldBanks,
                                    const std::string& currency);

// The bank accounts of one customer's fund account, in one currency, at the
// old banks.
std::string BuildBankAccountStatement(const std::string& customer, const std::string& fundAccount,
                                      const std::string& currency, const std::string& oldBanks);
