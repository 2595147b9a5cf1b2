// A login over TCP and over TLS, run once for every socket call it makes
// (the connection, the TLS handshake, the greeting, the login and its
// answer) with that call failing, short, interrupted or its bytes turned.
// A login that does not come through says why; the same channel then logs
// in, and a session it reports is one the back-end serves.

#include "tests/faults/Sweep.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

namespace {

using movara::GbkToUtf8;
using movara::test::FaultSet;
using movara::test::Transport;

// The permitted branches, through the session the channel holds; empty
// with the code when the request fails.
std::string Branches(CCustomFix& channel) {
  channel.CreateHead(movara::comm::kFnPermittedBranches);
  std::string branches;
  while (channel.More()) branches = channel.GetItem(movara::comm::kTagBranches);
  EXPECT_EQ(channel.GetCode(), 0) << GbkToUtf8(channel.GetErrMsg());
  return branches;
}

class LoginSweep : public testing::TestWithParam<std::tuple<Transport, FaultSet>> {};

TEST_P(LoginSweep, ALoginThatFailsSaysWhyAndTheNextOneComesThrough) {
  const auto& [transport, set] = GetParam();
  movara::test::DemoBackend backend("0101,0102");
  movara::test::ListenedBackend listened(backend, transport.tls);
  ASSERT_EQ(listened.Failure(), "");
  std::unique_ptr<CCustomFix> channel;
  bool loggedIn = false;
  movara::test::FaultInjector injector(*set.faults);
  const long runs = movara::test::Sweep(
      injector, [&] { channel = listened.NewChannel(); },
      [&] { loggedIn = channel->Login(movara::test::kSweepOperator, movara::test::kSweepPassword); },
      [&](const std::string& fault) {
        if (fault.empty() || set.survivable) {
          EXPECT_TRUE(loggedIn) << GbkToUtf8(channel->GetErrMsg());
        } else if (!loggedIn) {
          EXPECT_LT(channel->GetCode(), 0);
          EXPECT_FALSE(channel->GetErrMsg().empty()) << "the failure says why";
          ASSERT_TRUE(channel->Login(movara::test::kSweepOperator, movara::test::kSweepPassword))
              << "the channel logs in once the fault is past: " << GbkToUtf8(channel->GetErrMsg());
        }
        EXPECT_EQ(Branches(*channel), "0101,0102");
      });
  EXPECT_GT(runs, 4) << "a login makes socket calls";
}

std::string LoginSweepName(const testing::TestParamInfo<std::tuple<Transport, FaultSet>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(Tcp, LoginSweep,
                         testing::Combine(testing::Values(movara::test::kTcp),
                                          testing::ValuesIn(movara::test::kSocketFaultSets)),
                         LoginSweepName);
INSTANTIATE_TEST_SUITE_P(Tls, LoginSweep,
                         testing::Combine(testing::Values(movara::test::kTls),
                                          testing::ValuesIn(movara::test::kTlsFaultSets)),
                         LoginSweepName);

}  // namespace
