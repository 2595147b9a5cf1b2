#pragma once
// The candidate statements over fund accounts and transfer arrangements.

#include <string>

// mode 1: accounts of the branches with a transfer arrangement at one of
// the old banks; any other mode: every account of the branches, with the
// bank account of such an arrangement where there is one. Branches and old
// banks are comma-separated code lists as the controls give them.
std::string BuildCandidateStatement(int mode, const std::string& branches, const std::string& oldBanks,
                                    const std::string& currency);
