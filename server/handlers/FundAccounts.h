#pragma once
// Look-ups shared by the handlers that work on one fund account.

#include "server/Answers.h"
#include "server/SessionContext.h"
#include "server/store/Lookup.h"
#include "server/store/Store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

// One row of a fund account in tZJZH; an account has one per currency.
struct FundAccountRow {
  std::string customer;  // KHH
  std::string branch;    // YYB
  std::string currency;  // BZ
  int64_t status = 0;    // ZHZT; 3 closed
};

inline constexpr int64_t kAccountClosed = 3;

// Every currency row of a fund account.
store::Lookup FindFundAccount(store::Connection& db, std::string_view account, std::vector<FundAccountRow>& rows,
                              std::string& error);

// Whether the operator may see the fund account whose rows (as
// FindFundAccount reads them) are `rows`: it exists and every row lies in
// the session's branches.
bool SeesFundAccount(const SessionContext& session, const std::vector<FundAccountRow>& rows);

// The refusal of a fund account the operator may not see: the same code
// and text whether it does not exist or lies outside the operator's
// branches, so that no refusal tells of an account of another branch.
Refusal UnknownFundAccount(std::string_view account);

// "GSYH(中国工商银行)", or the bare code when tWBJGDM does not list it.
std::string BankLabel(store::Connection& db, std::string_view code);

// Today's local date as YYYYMMDD.
int Today();

}  // namespace movara::server
