// The login throttle with short delays, and failed logins through the
// engine: a throttled attempt waits, the right password still works once
// the delay has passed, another peer is not held up; guesses from many
// addresses slow each other down, password checks take turns by address,
// and peers that have not logged in hold no database connection.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/LoginThrottle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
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

TEST(LoginThrottle, FailuresCountPerOperatorWhateverTheAddressAndPerAddressWhateverTheOperator) {
  LoginThrottle throttle(Short());
  // Operator X guessed once from each of four addresses; address S tried
  // four operators.
  for (const char* address : {"a1", "a2", "a3", "a4"}) throttle.Failed({"X", address});
  for (const char* op : {"P", "Q", "R", "T"}) throttle.Failed({op, "S"});
  LoginThrottle::Duration waited;
  // An address that has failed waits for its own turn (one failure: 50 ms)...
  ASSERT_EQ(throttle.AwaitTurn({"Y", "a4"}, waited), Turn::Go);
  EXPECT_GE(waited, 30ms);
  EXPECT_LT(waited, 200ms);
  // ... and, when it names X, for X's (four failures: 400 ms).
  ASSERT_EQ(throttle.AwaitTurn({"X", "a1"}, waited), Turn::Go);
  EXPECT_GE(waited, 250ms);
  // S's four failures hold up its next operator as long.
  throttle.Failed({"U", "S"});
  ASSERT_EQ(throttle.AwaitTurn({"V", "S"}, waited), Turn::Go);
  EXPECT_GE(waited, 350ms);
  // An address that never failed is not held up by guessing elsewhere.
  for (const char* op : {"X", "Y", "V"}) {
    ASSERT_EQ(throttle.AwaitTurn({op, "clean"}, waited), Turn::Go);
    EXPECT_EQ(waited, 0ms) << op;
  }
}

TEST(LoginThrottle, ATurnFurtherOffThanTheLongestWaitIsRefusedAtOnceWithTheTimeToWait) {
  LoginThrottle::Options options = Short();
  options.longestDelay = 10000ms;
  options.longestWait = 300ms;
  LoginThrottle throttle(options);
  for (int i = 0; i < 5; ++i) throttle.Failed({"X", "a"});  // 800 ms to the next attempt
  LoginThrottle::Duration waited;
  const auto start = Clock::now();
  EXPECT_EQ(throttle.AwaitTurn({"X", "a"}, waited), Turn::Later);
  EXPECT_LT(Clock::now() - start, 50ms);
  EXPECT_GE(waited, 700ms);
  EXPECT_LE(waited, 800ms);
  EXPECT_EQ(throttle.AwaitTurn({"X", "b"}, waited), Turn::Go);
  EXPECT_EQ(waited, 0ms);
  // A turn that failures of others move past the longest wait while the
  // attempt waits for it is given up too.
  throttle.Failed({"Z", "c"});
  std::thread others([&] {
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 4; ++i) throttle.Failed({"W", "c"});
  });
  const auto waitStart = Clock::now();
  EXPECT_EQ(throttle.AwaitTurn({"Z", "c"}, waited), Turn::Later);
  EXPECT_LT(Clock::now() - waitStart, 300ms);
  EXPECT_GE(waited, 500ms);
  others.join();
}

TEST(LoginThrottle, PasswordChecksGoRoundTheAddressesInTurn) {
  LoginThrottle::Options options = Short();
  options.checksAtOnce = 1;
  LoginThrottle throttle(options);
  ASSERT_TRUE(throttle.BeginCheck("flood"));
  std::mutex mutex;
  std::vector<std::string> order;
  auto check = [&](std::string address) {
    return std::thread([&, address] {
      ASSERT_TRUE(throttle.BeginCheck(address));
      {
        std::lock_guard lock(mutex);
        order.push_back(address);
      }
      throttle.EndCheck();
    });
  };
  std::vector<std::thread> checks;
  for (int i = 0; i < 6; ++i) checks.push_back(check("flood"));
  std::this_thread::sleep_for(20ms);  // the flood is queued first
  checks.push_back(check("victim"));
  std::this_thread::sleep_for(20ms);
  throttle.EndCheck();
  for (std::thread& each : checks) each.join();
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order.front(), "victim");  // next after the flood's running check
}

TEST(LoginThrottle, FailuresAreForgottenAWhileAfterTheLastOne) {
  LoginThrottle::Options options = Short();
  options.forgetAfter = 200ms;
  LoginThrottle throttle(options);
  throttle.Failed({"X", "a"});
  throttle.Failed({"X", "a"});
  std::this_thread::sleep_for(1100ms);  // the forgetting looks once a second
  LoginThrottle::Duration waited;
  throttle.Failed({"Y", "b"});  // any new failure: the old ones are gone, these count alone
  ASSERT_EQ(throttle.AwaitTurn({"X", "a"}, waited), Turn::Go);
  EXPECT_EQ(waited, 0ms);
  EXPECT_EQ(throttle.Failed({"X", "a"}).ofOperator, 1);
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

namespace movara::server::testing {
namespace {

Answer LoginAs(comm::ServiceSession& session, const std::string& operatorId, const std::string& password) {
  return Call(session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, operatorId}, {comm::kTagPassword, password}}));
}

TEST_F(ServerTest, GuessesForOneOperatorFromSeveralAddressesWaitForEachOther) {
  auto TimedLogin = [&](const char* operatorId, const std::string& peer, const char* password) {
    auto session = engine_->OpenSession(peer);
    const auto start = Clock::now();
    const int32_t code = LoginAs(*session, operatorId, password).end.code;
    return std::pair{code, Clock::now() - start};
  };
  // A guess from a new address goes at once, and makes the address one
  // that waits for the operator's turn: after two failures, 2 s.
  EXPECT_EQ(TimedLogin(kAllBranchesOperator, "10.1.0.1:4000", "wrong").first, kCodeLoginRefused);
  EXPECT_LT(TimedLogin(kAllBranchesOperator, "10.1.0.2:4000", "wrong").second, 900ms);
  const auto [again, againTook] = TimedLogin(kAllBranchesOperator, "10.1.0.1:4001", "wrong");
  EXPECT_EQ(again, kCodeLoginRefused);
  EXPECT_GE(againTook, 1900ms);
  // The operator at a machine that never failed is not held up.
  const auto [right, rightTook] = TimedLogin(kAllBranchesOperator, "10.1.0.9:4000", kAllBranchesPassword);
  EXPECT_EQ(right, 0);
  EXPECT_LT(rightTook, 900ms);
  // Every loopback address is one address.
  EXPECT_EQ(TimedLogin(kOneBranchOperator, "127.0.0.2:4000", "wrong").first, kCodeLoginRefused);
  const auto [loopback, loopbackTook] = TimedLogin(kOneBranchOperator, "127.0.0.3:4000", "wrong");
  EXPECT_EQ(loopback, kCodeLoginRefused);
  EXPECT_GE(loopbackTook, 950ms);
}

TEST_F(ServerTest, AnAttemptWhoseTurnIsFarOffIsToldWhenToComeBack) {
  // Four guesses from four new addresses go at once; the operator's next
  // turn is then 8 s off.
  for (int i = 1; i <= 4; ++i) {
    auto session = engine_->OpenSession("10.4.0." + std::to_string(i) + ":4000");
    EXPECT_EQ(LoginAs(*session, kAllBranchesOperator, "wrong").end.code, kCodeLoginRefused);
  }
  auto session = engine_->OpenSession("10.4.0.1:4001");
  const auto start = Clock::now();
  const Answer putOff = LoginAs(*session, kAllBranchesOperator, kAllBranchesPassword);
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(putOff.end.code, kCodeLoginPutOff);
  EXPECT_EQ(putOff.Text(), "登录失败次数过多,请8秒后再试");
}

TEST_F(ServerTest, AFloodOfLoginsFromOneAddressDelaysAnotherAddresssLoginByACheckOrTwo) {
  // The time one password check takes here.
  auto timed = engine_->OpenSession("10.5.0.9:4000");
  const auto checkStart = Clock::now();
  ASSERT_EQ(LoginAs(*timed, kAllBranchesOperator, kAllBranchesPassword).end.code, 0);
  const auto check = Clock::now() - checkStart;

  constexpr int kFlood = 40;
  std::vector<std::future<int32_t>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::async(std::launch::async, [&, i] {
      auto session = engine_->OpenSession("10.5.0.1:" + std::to_string(5000 + i));
      return LoginAs(*session, "name" + std::to_string(i), "wrong").end.code;
    }));
  }
  std::this_thread::sleep_for(check);  // the flood's checks are queued
  auto session = engine_->OpenSession("10.5.0.2:4000");
  const auto start = Clock::now();
  EXPECT_EQ(LoginAs(*session, kAllBranchesOperator, kAllBranchesPassword).end.code, 0);
  const auto took = Clock::now() - start;
  for (auto& each : flood) EXPECT_NE(each.get(), 0);
  // Two checks at once: the running ones, then this one. The flood alone
  // takes kFlood / 2 checks.
  EXPECT_LT(took, 4 * check + 200ms) << std::chrono::duration<double>(check).count() << " s a check";
}

TEST_F(ServerTest, PeersThatHaveNotLoggedInHoldNoDatabaseConnectionOfTheirOwn) {
  // Backends on PostgreSQL, open files of this process on SQLite.
  const auto connections = [&] {
    if (OnPostgres()) return std::stoi(Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++files;
    return files;
  };
  const int before = connections();
  std::vector<std::unique_ptr<comm::ServiceSession>> strangers;
  for (int i = 0; i < 30; ++i) {
    strangers.push_back(engine_->OpenSession("10.6.0." + std::to_string(i + 1) + ":4000"));
    EXPECT_EQ(LoginAs(*strangers.back(), "stranger" + std::to_string(i), "wrong").end.code, kCodeLoginRefused);
    EXPECT_FALSE(engine_->ResumeSession(std::string(64, 'a' + i % 6), "10.7.0.1:4000"));
  }
  // The shared readers of logins, two connections of two files each at most.
  EXPECT_LE(connections() - before, OnPostgres() ? 2 : 4);
  // A login that succeeds opens the session's own.
  auto session = LoggedIn();
  EXPECT_GT(connections() - before, 0);
}

}  // namespace
}  // namespace movara::server::testing
