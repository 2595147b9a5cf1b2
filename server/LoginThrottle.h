#pragma once
// What keeps password guessing slow and a login storm small.
//
// A failed login counts against its operator, whatever the address it
// came from, and against its address (an address group: AddressGroup in
// platform/comm/SocketIo.h), whatever the operator it named. After
// failures, attempts queue one delay apart: 1 s after the first failure,
// doubling with each up to 30 s. Every attempt waits for the turn of its
// address; an attempt from an address that has failed waits for the turn
// of its operator too, so that guesses from many addresses slow each
// other down, while an operator who logs in from a machine that has not
// failed is never held up by guessing elsewhere. A turn further off than
// the longest wait is not waited for: the attempt is refused at once with
// the time to come back, and no password is checked.
//
// A success forgets the failures of that operator from that address;
// other failures are forgotten a while after the last of them.
//
// Password checks (each takes tens of MiB) run a few at once; the others
// queue by address and are let in round the addresses in turn, so that a
// flood from one address delays another address's login by a check or
// two at most.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace movara::server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  struct Options {
    Duration firstDelay{1000};
    Duration longestDelay{30000};
    int checksAtOnce = 2;
    // A turn further off is refused with the time to wait.
    Duration longestWait{5000};
    // Failures this long past the last of them are forgotten.
    Duration forgetAfter{15 * 60 * 1000};
  };

  // One login attempt: the operator it names and its address group.
  struct Attempt {
    std::string operatorId;
    std::string address;
  };

  enum class Turn { Go, Later, Stopped };

  // Failures that count against an attempt, for the log.
  struct Failures {
    int ofAddress = 0;
    int ofOperator = 0;
  };

  LoginThrottle() : LoginThrottle(Options{}) {}
  explicit LoginThrottle(Options options) : options_(options) {}

  // Waits for the attempt's turn: Go, with the wait in `waited`; Later,
  // at once, with the time to come back in `waited`; Stopped when the
  // throttle stops meanwhile.
  Turn AwaitTurn(const Attempt& attempt, Duration& waited);
  // The outcome of the attempt; Failed returns the failures so far.
  Failures Failed(const Attempt& attempt);
  void Succeeded(const Attempt& attempt);
  // The delay after `failures` failures in a row.
  Duration DelayAfter(int failures) const;

  // Waits until a password check of `address` may start; false when the
  // throttle stops.
  bool BeginCheck(const std::string& address = {});
  void EndCheck();
  int ChecksAtOnce() const { return options_.checksAtOnce; }

  // Wakes every wait, which then fails.
  void Stop();

 private:
  // The turns of one operator or one address.
  struct Gate {
    int failures = 0;            // the failures of its pairs
    Clock::time_point next;      // the earliest start of the next attempt
    std::deque<uint64_t> queue;  // attempts waiting for their turn, first first
  };
  struct Pair {
    int failures = 0;
    Clock::time_point last;
  };
  using PairKey = std::pair<std::string, std::string>;  // operator, address

  // The gates an attempt waits for (mutex_ held).
  int GatesOf(const Attempt& attempt, Gate* gates[2]);
  // When the gate's turn would come for one more attempt.
  Clock::time_point TurnOf(const Gate& gate, Clock::time_point now) const;
  // Waits in the gate's queue for its turn, no later than `limit`: Later,
  // with the turn in `turn`, when that comes after it.
  Turn AwaitGate(std::unique_lock<std::mutex>& lock, Gate& gate, Clock::time_point limit, Clock::time_point& turn);
  void Forget(std::map<PairKey, Pair>::iterator pair);  // mutex_ held
  void Sweep(Clock::time_point now);                     // mutex_ held: forgets old failures, bounds the entries
  void DropIdle(std::map<std::string, Gate>& gates, const std::string& key);
  void Dispatch();  // lets queued checks in while there is room (mutex_ held)

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Gate> operators_;
  std::map<std::string, Gate> addresses_;
  std::map<PairKey, Pair> pairs_;
  Clock::time_point swept_;
  uint64_t tickets_ = 0;
  // Password checks: those running, those queued by address, those let
  // in and not yet started, and the address let in last.
  int checking_ = 0;
  std::map<std::string, std::deque<uint64_t>> checkQueues_;
  std::set<uint64_t> admitted_;
  std::string lastAdmitted_;
  bool stopped_ = false;
};

}  // namespace movara::server
