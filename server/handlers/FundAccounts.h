#pragma once
// Look-ups shared by the handlers that work on one fund account.

#include "server/Answers.h"
#include "server/Database.h"
#include "server/SessionContext.h"

#include <initializer_list>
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

enum class Lookup { Found, Missing, Failed };

// Every currency row of a fund account.
Lookup FindFundAccount(Database& db, std::string_view account, std::vector<FundAccountRow>& rows, std::string& error);

// The refusal for a fund account one of whose rows lies outside the
// session's branches; none when every row is within them.
std::optional<Refusal> RefuseForeignBranch(const SessionContext& session, std::string_view account,
                                           const std::vector<FundAccountRow>& rows);

// "GSYH(中国工商银行)", or the bare code when tWBJGDM does not list it.
std::string BankLabel(Database& db, std::string_view code);

// Runs a change whose parameters are all texts.
bool RunChange(Database& db, const char* sql, std::initializer_list<std::string_view> texts, std::string& error);

// Today's local date as YYYYMMDD.
int Today();

}  // namespace movara::server
