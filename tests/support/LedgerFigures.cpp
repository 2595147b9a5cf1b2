/*
 * Reads accounts, correspondences, deletions and refusals as text rows and folds them into figures
 * by branch. Each open account adds to accounts and to exactly one of unregistered, registered and
 * confirmed; deleted counts a part of the unregistered. Refusals come last and go by branch alone,
 * so a branch without open accounts can still appear.
 */
#include "tests/support/LedgerFigures.h"

#include "tests/support/StoreAccess.h"

#include <set>

namespace movara::test {

bool FiguresFromRows(const std::string& location, std::map<std::string, server::BranchFigures>& figures,
                     std::string& error) {
  TextRows accounts, correspondences, deletions, refusals;
  if (!RowsOf(location, "SELECT ZJZH, YYB, ZHZT FROM tZJZH", accounts, error) ||
      !RowsOf(location, "SELECT ZJZH, COALESCE(CGZH, '') FROM tCGZHDY WHERE ZJZH IS NOT NULL", correspondences,
              error) ||
      !RowsOf(location, "SELECT ZJZH FROM tCGZHDYSC", deletions, error) ||
      !RowsOf(location, "SELECT YYB FROM tCGZHRZ WHERE FHM < 0", refusals, error)) {
    // The first query that fails leaves its reason in error; figures is not cleared yet and keeps
    // its old content.
    return false;
  }
  // Each fund account once, under the least of its branches, unless every
  // currency row is closed (ZHZT 3).
  struct Account {
    std::string branch;
    bool open = false;
  };
  std::map<std::string, Account> byAccount;
  for (const auto& row : accounts) {
    Account& account = byAccount[row[0]];
    // Branches compare as text, so "10" comes before "9".
    if (account.branch.empty() || row[1] < account.branch) account.branch = row[1];
    account.open = account.open || row[2] != "3";
  }
  std::map<std::string, std::string> depository;
  for (const auto& row : correspondences) depository[row[0]] = row[1];
  std::set<std::string> deleted;
  for (const auto& row : deletions) deleted.insert(row[0]);
  figures.clear();
  for (const auto& [id, account] : byAccount) {
    if (!account.open) continue;
    server::BranchFigures& f = figures[account.branch];
    f.branch = account.branch;
    ++f.accounts;
    const auto registered = depository.find(id);
    if (registered == depository.end()) {
      ++f.unregistered;
      if (deleted.count(id)) ++f.deleted;
    } else if (registered->second.empty()) {
      // A row without a CGZH, NULL made empty by the COALESCE, is registered but not confirmed.
      ++f.registered;
    } else {
      ++f.confirmed;
    }
  }
  for (const auto& row : refusals) {
    if (row[0].empty()) continue;  // a fund account of no branch
    figures[row[0]].branch = row[0];
    ++figures[row[0]].refused;
  }
  return true;
}

}  // namespace movara::test
