#pragma once
// The demo database's operator of every branch on a served back-end: a
// channel over TCP that has logged in, the registrations sent on it, and
// the fund accounts free to register.

#include "platform/comm/Channel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movara::server::testing {

struct FundAccount {
  std::string account;
  std::string customer;
};

std::unique_ptr<CCustomFix> OperatorOn(uint16_t port);

// 203306 without a bank account; the outcome's code.
int32_t Register(CCustomFix& channel, const FundAccount& fund, const std::string& bank);

// Fund accounts of the database at `location` open in some currency and
// without a correspondence, in order.
std::vector<FundAccount> FreeFundAccounts(const std::string& location);

}  // namespace movara::server::testing
