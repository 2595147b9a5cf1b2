#pragma once
// What keeps password guessing slow and a login storm small. After a
// failed login of an operator from a peer, each further attempt of that
// operator from that peer waits: 1 s after the first failure, doubling
// with each failure up to 30 s; attempts made at once queue one delay
// apart. At most a few password checks run at once (each takes tens of
// MiB); the others wait for their turn.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace movara::server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds longestDelay{30000};
    int checksAtOnce = 2;
  };

  LoginThrottle() : LoginThrottle(Options{}) {}
  explicit LoginThrottle(Options options) : options_(options) {}

  // Waits for this attempt's turn; false when the throttle stops meanwhile.
  // `waited` is the delay the attempt had to wait.
  bool AwaitTurn(const std::string& key, std::chrono::milliseconds& waited);
  // The outcome of the attempt; Failed returns the failures in a row.
  int Failed(const std::string& key);
  void Succeeded(const std::string& key);
  // The delay after `failures` failures in a row.
  std::chrono::milliseconds DelayAfter(int failures) const;

  // Waits until a password check may start; false when the throttle stops.
  bool BeginCheck();
  void EndCheck();

  // Wakes every wait, which then fails.
  void Stop();

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point next;  // the earliest start of the next attempt
  };
  void Forget();  // mutex_ held: bounds the entries

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;  // by operator and peer
  int checking_ = 0;
  bool stopped_ = false;
};

// The throttle's key of an operator's attempts from a peer ("host:port":
// the port changes with every connection and does not count).
std::string ThrottleKey(const std::string& operatorId, const std::string& peer);

}  // namespace movara::server
