// Two operators at once through the TCP listener and the channel.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"

#include <barrier>
#include <thread>

namespace movara::server::testing {
namespace {

// Runs two clients against one engine at the same time and compares what they saw with the
// database. A thread per operator calls RunClient, which logs in, meets the other at a barrier,
// then asks for its branches, a customer list and a bank registration, leaving the outcome in a
// ClientResult. The codes start at -1, so a step that was never reached cannot pass for a success,
// which is 0. The results are read after both threads have joined.
struct ClientResult {
  bool loggedIn = false;
  long branchesCode = -1;
  std::string branches;
  long queryCode = -1;
  size_t rows = 0;
  long registerCode = -1;
};

// Logs in, waits for the other client, then runs a query and a registration.
ClientResult RunClient(uint16_t port, const char* operatorId, const char* password, const std::string& account,
                       const std::string& customer, std::barrier<>& together) {
  ClientResult result;
  CCustomFix channel(std::make_unique<comm::TcpTransport>("127.0.0.1", port));
  result.loggedIn = channel.Login(operatorId, password);
  // This wait comes before the check of the login, because a client that returned without arriving
  // would leave the other one blocked at the barrier for good.
  together.arrive_and_wait();
  if (!result.loggedIn) return result;

  channel.CreateHead(comm::kFnPermittedBranches);
  while (channel.More()) result.branches = channel.GetItem(comm::kTagBranches);
  result.branchesCode = channel.GetCode();

  channel.CreateHead(comm::kFnSqlQuery);
  channel.SetItem(comm::kTagDataArea, "CUSTOMER");
  channel.SetItem(comm::kTagStatement, "SELECT KHH, KHXM, DZ FROM tKHXX");
  channel.SetAsyncAns(true);
  RecordLayout layout;
  bool first = true;
  while (channel.More()) {
    // The first package describes the columns and adds nothing to the count; later ones hold rows
    // of a fixed size, so a buffer of 600 bytes with a row size of 200 adds 3.
    if (first) {
      std::string error;
      ParseFieldDefs(channel.GetItem(comm::kTagStructure), layout, error);
      first = false;
      continue;
    }
    int length = 0;
    channel.GetItemBuf(comm::kTagRows, length);
    if (layout.rowSize > 0) result.rows += static_cast<size_t>(length / layout.rowSize);
  }
  result.queryCode = channel.GetCode();
  channel.SetAsyncAns(false);

  channel.CreateHead(comm::kFnRegister);
  channel.SetItem(comm::kTagFundAccount, account);
  channel.SetItem(comm::kTagCustomer, customer);
  channel.SetItem(comm::kTagBank, "JSYH");
  channel.SetItem(comm::kTagNoBankAccount, 4);
  channel.More();
  result.registerCode = channel.GetCode();
  return result;
}

TEST_F(ServerTest, TwoOperatorsWorkAtOnceOverTcp) {
  // Both accounts lie in branch 0101, the one the second operator is limited to. The inner IS NOT
  // NULL matters: a single NULL in the list would make NOT IN true for no row, and no account
  // would be found.
  const auto free = Table(
      "SELECT ZJZH, KHH FROM tZJZH WHERE YYB = '0101' AND ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL)"
      " ORDER BY ZJZH LIMIT 2");
  ASSERT_EQ(free.size(), 2u);
  comm::TcpListener listener(engine_);
  std::string error;
  ASSERT_TRUE(listener.Start("127.0.0.1:0", error)) << error;

  std::barrier together(2);
  ClientResult all, one;
  std::thread a([&] { all = RunClient(listener.Port(), kAllBranchesOperator, kAllBranchesPassword, free[0][0], free[0][1], together); });
  std::thread b([&] { one = RunClient(listener.Port(), kOneBranchOperator, kOneBranchPassword, free[1][0], free[1][1], together); });
  a.join();
  b.join();
  listener.Stop();

  for (const ClientResult* result : {&all, &one}) {
    EXPECT_TRUE(result->loggedIn);
    EXPECT_EQ(result->branchesCode, 0);
    EXPECT_EQ(result->queryCode, 0);
    EXPECT_EQ(result->registerCode, 0);
  }
  // Each sees the customers of its own branches.
  EXPECT_EQ(all.rows, static_cast<size_t>(kDemoCustomers));
  EXPECT_EQ(std::to_string(one.rows), Scalar("SELECT count(*) FROM tKHXX WHERE YYB = '0101'"));
  EXPECT_LT(one.rows, all.rows);
  EXPECT_EQ(all.branches, "0001,0100,0101,0102,0200,0201,0202,0301");
  EXPECT_EQ(one.branches, "0101");
  // Counts both registrations in the table itself, beyond the codes the clients were given.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY WHERE YHDM = 'JSYH' AND ZJZH IN ('" + free[0][0] + "','" + free[1][0] + "')"), "2");
}

}  // namespace
}  // namespace movara::server::testing
