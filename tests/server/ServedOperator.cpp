/*
 * Connects to a back-end on the local host as the operator of all branches, sends registrations
 * over that channel and finds accounts to register. The account list is read from the store
 * itself, not through the channel.
 */
#include "tests/server/ServedOperator.h"

#include "platform/comm/Protocol.h"
#include "platform/comm/TcpTransport.h"
#include "platform/text/Gbk.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/StoreAccess.h"

#include <gtest/gtest.h>

namespace movara::server::testing {

std::unique_ptr<CCustomFix> OperatorOn(uint16_t port) {
  auto channel = std::make_unique<CCustomFix>(std::make_unique<comm::TcpTransport>("127.0.0.1", port));
  // A failed login fails the test but still returns the channel, since EXPECT does not leave the
  // function.
  EXPECT_TRUE(channel->Login(kAllBranchesOperator, kAllBranchesPassword)) << GbkToUtf8(channel->GetErrMsg());
  return channel;
}

int32_t Register(CCustomFix& channel, const FundAccount& fund, const std::string& bank) {
  channel.CreateHead(comm::kFnRegister);
  channel.SetItem(comm::kTagFundAccount, fund.account);
  channel.SetItem(comm::kTagCustomer, fund.customer);
  channel.SetItem(comm::kTagBank, bank);
  channel.SetItem(comm::kTagNoBankAccount, 4);
  channel.More();
  return static_cast<int32_t>(channel.GetCode());
}

std::vector<FundAccount> FreeFundAccounts(const std::string& location) {
  std::string error;
  test::TextRows rows;
  // The inner IS NOT NULL matters: one NULL in the list would make NOT IN true for no account.
  // Grouping yields one row per account, and one with states 0 and 3 stays because its minimum is
  // 0.
  EXPECT_TRUE(test::RowsOf(location,
                           "SELECT ZJZH, min(KHH) FROM tZJZH WHERE ZJZH NOT IN"
                           " (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL)"
                           " GROUP BY ZJZH HAVING min(ZHZT) <> 3 ORDER BY ZJZH",
                           rows, error))
      << error;
  std::vector<FundAccount> free;
  for (const auto& row : rows) free.push_back({row[0], row[1]});
  return free;
}

}  // namespace movara::server::testing
