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

// The refusal for a fund account one of whose rows lies outside the
// session's branches; none when every row is within them.
std::optional<Refusal> RefuseForeignBranch(const SessionContext& session, std::string_view account,
                                           const std::vector<FundAccountRow>& rows);

// "GSYH(中国工商银行)", or the bare code when tWBJGDM does not list it.
std::string BankLabel(store::Connection& db, std::string_view code);

// Today's local date as YYYYMMDD.
int Today();

}  // namespace movara::server
