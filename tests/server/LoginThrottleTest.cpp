// The login throttle with short delays, and failed logins through the
// engine: a throttled attempt waits, the right password still works once
// the delay has passed, another peer is not held up.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/LoginThrottle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Turn = LoginThrottle::Turn;

LoginThrottle::Options Short() { return {50ms, 400ms, 2}; }

TEST(LoginThrottle, DelaysDoubleWithEachFailureUpToTheLongest) {
  const LoginThrottle throttle(Short());
  const std::pair<int, std::chrono::milliseconds> cases[] = {{0, 0ms},   {1, 50ms},  {2, 100ms},
                                                             {3, 200ms}, {4, 400ms}, {30, 400ms}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(throttle.DelayAfter(failures), delay) << failures;
}

TEST(LoginThrottle, AttemptsAfterAFailureWaitOneDelayApartAndOthersNotAtAll) {
  LoginThrottle throttle(Short());
  const LoginThrottle::Attempt attempt{"op", "peer"};
  LoginThrottle::Duration waited;
  ASSERT_EQ(throttle.AwaitTurn(attempt, waited), Turn::Go);
  EXPECT_EQ(waited, 0ms);
  throttle.Failed(attempt);
  const auto start = Clock::now();
  std::vector<std::thread> attempts;
  std::vector<Clock::duration> turns(3);
  for (size_t i = 0; i < turns.size(); ++i) {
    attempts.emplace_back([&, i] {
      LoginThrottle::Duration ignored;
      throttle.AwaitTurn(attempt, ignored);
      turns[i] = Clock::now() - start;
    });
  }
  ASSERT_EQ(throttle.AwaitTurn({"op", "other-peer"}, waited), Turn::Go);
  EXPECT_EQ(waited, 0ms);
  for (std::thread& each : attempts) each.join();
  std::sort(turns.begin(), turns.end());  // one delay apart: the k-th not before (k + 1) delays
  EXPECT_GE(turns[0], 45ms);
  EXPECT_GE(turns[1], 95ms);
  EXPECT_GE(turns[2], 145ms);
  throttle.Succeeded(attempt);
  ASSERT_EQ(throttle.AwaitTurn(attempt, waited), Turn::Go);
  EXPECT_EQ(waited, 0ms);
}

TEST(LoginThrottle, NoMoreChecksRunAtOnceThanAllowedAndStopWakesEveryWait) {
  LoginThrottle throttle(Short());
  std::atomic<int> running{0}, most{0};
  std::vector<std::thread> checks;
  for (int i = 0; i < 8; ++i) {
    checks.emplace_back([&] {
      ASSERT_TRUE(throttle.BeginCheck());
      most = std::max(most.load(), ++running);
      std::this_thread::sleep_for(20ms);
      --running;
      throttle.EndCheck();
    });
  }
  for (std::thread& check : checks) check.join();
  EXPECT_EQ(most, 2);

  const LoginThrottle::Attempt attempt{"op", "peer"};
  throttle.Failed(attempt);
  throttle.Failed(attempt);
  ASSERT_TRUE(throttle.BeginCheck());
  ASSERT_TRUE(throttle.BeginCheck());
  std::atomic<int> woken{0};
  std::thread turn([&] {
    LoginThrottle::Duration waited;
    if (throttle.AwaitTurn(attempt, waited) == Turn::Stopped) ++woken;
  });
  std::thread check([&] {
    if (!throttle.BeginCheck()) ++woken;
  });
  std::this_thread::sleep_for(20ms);
  throttle.Stop();
  turn.join();
  check.join();
  EXPECT_EQ(woken, 2);
}

TEST_F(ServerTest, FailedLoginsDelayTheNextAttemptsOfThatOperatorFromThatPeer) {
  auto Login = [&](const std::string& peer, const char* password) {
    auto session = engine_->OpenSession(peer);
    const auto start = Clock::now();
    const Answer answer = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator},
                                                                      {comm::kTagPassword, password}}));
    return std::pair{answer.end.code, Clock::now() - start};
  };
  EXPECT_EQ(Login("10.0.0.1:4000", "wrong").first, kCodeLoginRefused);
  const auto [second, secondTook] = Login("10.0.0.1:4001", "wrong");  // another port of the same peer
  EXPECT_EQ(second, kCodeLoginRefused);
  EXPECT_GE(secondTook, 950ms);
  const auto [other, otherTook] = Login("10.0.0.2:4000", kAllBranchesPassword);
  EXPECT_EQ(other, 0);
  EXPECT_LT(otherTook, 900ms);
  const auto [right, rightTook] = Login("10.0.0.1:4002", kAllBranchesPassword);
  EXPECT_EQ(right, 0);  // the right password still works, once the delay has passed
  EXPECT_GE(rightTook, 1700ms);
  EXPECT_LT(Login("10.0.0.1:4003", kAllBranchesPassword).second, 900ms);  // the failures are forgotten
}

}  // namespace
}  // namespace movara::server::testing
