#pragma once
// Look-ups shared by the handlers that work on one fund account.

#include "server/Database.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace movara::server {

struct FundAccountOwner {
  std::string customer;  // KHH
  std::string branch;    // YYB
  std::string currency;  // BZ
};

enum class Lookup { Found, Missing, Failed };

// The owner of a fund account (of its first currency row: every row of a
// fund account belongs to the same customer and branch).
Lookup FindFundAccount(Database& db, std::string_view account, FundAccountOwner& owner, std::string& error);

// "GSYH(中国工商银行)", or the bare code when tWBJGDM does not list it.
std::string BankLabel(Database& db, std::string_view code);

// Runs a change whose parameters are all texts.
bool RunChange(Database& db, const char* sql, std::initializer_list<std::string_view> texts, std::string& error);

// Today's local date as YYYYMMDD.
int Today();

}  // namespace movara::server
