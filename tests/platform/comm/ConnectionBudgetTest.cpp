// The listener's budget of connections on its own (no sockets): the
// address groups peers count in, the strangers' part and its bound per
// group, and which stranger gives its place to a newcomer.

#include "platform/comm/ConnectionBudget.h"
#include "platform/comm/SocketIo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using movara::comm::ConnectionBudget;
using Verdict = ConnectionBudget::Verdict;
using namespace std::chrono_literals;

TEST(AddressGroup, LoopbackIsOneGroupIpv4AddressesTheirOwnAndIpv6GoesBySlash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:5000", "loopback"},
      {"127.0.0.2:5001", "loopback"},
      {"127.255.3.9:1", "loopback"},
      {"::1:7000", "loopback"},
      {"[::1]:7000", "loopback"},
      {"::ffff:127.0.0.5:80", "loopback"},
      {"192.0.2.7:5000", "192.0.2.7"},
      {"192.0.2.8:5000", "192.0.2.8"},
      {"::ffff:192.0.2.7:6000", "192.0.2.7"},
      {"2001:db8:1:2::17:443", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd:443", "2001:db8:1:2::/64"},
      {"[2001:db8:1:3::1]:443", "2001:db8:1:3::/64"},
      {"fd00::2:9000", "fd00::/64"},
      {"in-process", "in-process"},
  };
  for (const auto& [peer, group] : cases) EXPECT_EQ(movara::comm::socketio::AddressGroup(peer), group) << peer;
}

TEST(ConnectionBudget, TheStrangersPartIsAQuarterOfTheConnectionsAndAtLeastOne) {
  const std::pair<int, int> cases[] = {{1, 1}, {3, 1}, {4, 1}, {20, 5}, {256, 64}};
  for (const auto& [connections, strangers] : cases) {
    EXPECT_EQ(ConnectionBudget::StrangersFor(connections), strangers) << connections;
  }
}

class BudgetTest : public ::testing::Test {
 protected:
  using Clock = ConnectionBudget::Clock;
  // 8 connections, 4 strangers, 2 per group; a grace of 1 s.
  ConnectionBudget budget{{8, 4, 2, 1s}};
  Clock::time_point t0 = Clock::now();

  ConnectionBudget::Id Admitted(const std::string& group, Clock::time_point at) {
    const ConnectionBudget::Admission admission = budget.Admit(group, at);
    EXPECT_EQ(admission.verdict, Verdict::Admitted) << group;
    EXPECT_EQ(admission.evicted, 0u) << group;
    return admission.id;
  }
};

TEST_F(BudgetTest, AGroupAtItsBoundGivesUpItsOldestIdleStrangerPastItsGraceOnly) {
  const auto first = Admitted("A", t0);
  const auto second = Admitted("A", t0 + 100ms);
  // Both within their grace: the newcomer is turned away.
  EXPECT_EQ(budget.Admit("A", t0 + 500ms).verdict, Verdict::AddressBusy);
  // Past it, the oldest idle one goes; one in a request never does.
  ASSERT_TRUE(budget.BeginRequest(first));
  auto admission = budget.Admit("A", t0 + 2s);
  EXPECT_EQ(admission.verdict, Verdict::Admitted);
  EXPECT_EQ(admission.evicted, second);
  EXPECT_FALSE(budget.BeginRequest(second));  // its connection must end
  EXPECT_EQ(budget.Admit("A", t0 + 2s + 100ms).verdict, Verdict::AddressBusy);  // the first is busy, the third new
  EXPECT_EQ(budget.Strangers(), 2);
  // Another group is not held up by A.
  Admitted("B", t0 + 2s);
  EXPECT_EQ(budget.Strangers(), 3);
}

TEST_F(BudgetTest, AFullStrangersPartMakesRoomFromTheGroupThatHoldsTheMostNeverFromASmallerOne) {
  const auto a1 = Admitted("A", t0);
  const auto a2 = Admitted("A", t0 + 10ms);
  const auto b1 = Admitted("B", t0 + 20ms);
  const auto c1 = Admitted("C", t0 + 30ms);
  EXPECT_EQ(budget.Strangers(), 4);
  // A holds two: its oldest idle one goes for D, grace or not.
  auto admission = budget.Admit("D", t0 + 100ms);
  EXPECT_EQ(admission.verdict, Verdict::Admitted);
  EXPECT_EQ(admission.evicted, a1);
  // Now every group holds one; E holds none, so the oldest idle of them goes.
  admission = budget.Admit("E", t0 + 200ms);
  EXPECT_EQ(admission.verdict, Verdict::Admitted);
  EXPECT_EQ(admission.evicted, a2);
  // B comes again: it holds one, as many as the most, so nobody goes for it.
  EXPECT_EQ(budget.Admit("B", t0 + 3s).verdict, Verdict::StrangersBusy);
  // A stranger in a request keeps its place.
  ASSERT_TRUE(budget.BeginRequest(b1));
  admission = budget.Admit("F", t0 + 3s);
  EXPECT_EQ(admission.evicted, c1);
  EXPECT_EQ(budget.Strangers(), 4);
  // With every stranger in a request, nobody goes.
  for (ConnectionBudget::Id id = 1; id <= 8; ++id) budget.BeginRequest(id);
  EXPECT_EQ(budget.Admit("G", t0 + 4s).verdict, Verdict::StrangersBusy);
}

TEST_F(BudgetTest, LoggedInSessionsLeaveTheStrangersAndFillTheRestUpToTheCap) {
  std::vector<ConnectionBudget::Id> in;
  for (int i = 0; i < 8; ++i) {
    const auto id = Admitted("A", t0 + i * 1ms);
    ASSERT_TRUE(budget.BeginRequest(id));
    budget.EndRequest(id, true, t0 + i * 1ms);
    in.push_back(id);
  }
  EXPECT_EQ(budget.Strangers(), 0);
  EXPECT_EQ(budget.Connections(), 8);
  EXPECT_EQ(budget.Admit("B", t0 + 5s).verdict, Verdict::TooManyConnections);
  budget.Remove(in[0]);
  const auto stranger = Admitted("B", t0 + 5s);
  // A session that logs out is a stranger again, with a new grace.
  budget.EndRequest(in[1], false, t0 + 5s);
  EXPECT_EQ(budget.Strangers(), 2);
  budget.Remove(in[2]);
  EXPECT_EQ(budget.Admit("A", t0 + 5s + 100ms).verdict, Verdict::Admitted);  // A holds one stranger of two
  budget.Remove(stranger);
  budget.Remove(stranger);  // twice is harmless
  EXPECT_EQ(budget.Strangers(), 2);
}

}  // namespace
