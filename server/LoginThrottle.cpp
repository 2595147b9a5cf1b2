/*
 * Delays logins by the failures of their operator and address, and lets a bounded number of checks
 * run at once, the addresses taking turns. AwaitTurn waits at the address's gate and, for an
 * address that has failed, at the operator's; Failed moves both gates further off and Succeeded
 * takes the pair's failures back. BeginCheck and EndCheck bracket one check. Gates, pairs and
 * queues are guarded by mutex_ and waiting is on changed_, so a change that may let a waiter on
 * must end in notify_all.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace movara::server {

namespace {

// Operators and addresses with failures remembered at most; beyond, the
// oldest failures are forgotten first.
constexpr size_t kMaxPairs = 4096;
constexpr std::chrono::seconds kSweepEvery{1};

}  // namespace

// Doubles with each failure up to the bound: with a first delay of 1 s and a longest of 60 s, 1
// failure gives 1 s, 3 give 4 s and 7 give 60 s.
LoginThrottle::Duration LoginThrottle::DelayAfter(int failures) const {
  if (failures <= 0) return Duration(0);
  auto delay = options_.firstDelay;
  for (int i = 1; i < failures && delay < options_.longestDelay; ++i) delay *= 2;
  return std::min(delay, options_.longestDelay);
}

// An estimate that adds one delay for each attempt already queued: a gate opening in 3 s with a
// delay of 2 s and two waiting gives 7 s.
LoginThrottle::Clock::time_point LoginThrottle::TurnOf(const Gate& gate, Clock::time_point now) const {
  return std::max(now, gate.next) + DelayAfter(gate.failures) * static_cast<int>(gate.queue.size());
}

LoginThrottle::Turn LoginThrottle::AwaitTurn(const Attempt& attempt, Duration& waited) {
  std::unique_lock lock(mutex_);
  const Clock::time_point now = Clock::now();
  Sweep(now);
  // An address that has failed waits for the operator's turn too.
  const bool failedBefore = addresses_[attempt.address].failures > 0;
  Clock::time_point turn = TurnOf(addresses_[attempt.address], now);
  // An address without failures skips the operator's gate, so failures from elsewhere do not hold
  // it up.
  if (failedBefore) turn = std::max(turn, TurnOf(operators_[attempt.operatorId], now));
  // Failures of others while it waits may move the turn further off: it
  // is given up then too.
  const Clock::time_point limit = now + options_.longestWait;
  Turn outcome = stopped_ ? Turn::Stopped : turn > limit ? Turn::Later : Turn::Go;
  // Each gate is looked up as its wait starts: while an attempt waits in
  // its queue, it stays.
  if (outcome == Turn::Go) outcome = AwaitGate(lock, addresses_[attempt.address], limit, turn);
  if (outcome == Turn::Go && failedBefore) outcome = AwaitGate(lock, operators_[attempt.operatorId], limit, turn);
  // On Go this is the time spent waiting; otherwise the time until the expected turn, rounded up
  // so that it is not understated.
  waited = outcome == Turn::Go ? std::chrono::duration_cast<Duration>(Clock::now() - now)
                               : std::chrono::ceil<Duration>(turn - now);
  return outcome;
}

// Needs the lock held; waiting releases it. `gate` stays valid meanwhile, as map nodes do not move
// and DropIdle spares a gate with a queue.
LoginThrottle::Turn LoginThrottle::AwaitGate(std::unique_lock<std::mutex>& lock, Gate& gate, Clock::time_point limit,
                                             Clock::time_point& turn) {
  const uint64_t ticket = ++tickets_;
  gate.queue.push_back(ticket);
  Turn outcome = Turn::Go;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool first = gate.queue.front() == ticket;
    if (stopped_) {
      outcome = Turn::Stopped;
      break;
    }
    if (first && now >= gate.next) {
      gate.next = std::max(gate.next, now + DelayAfter(gate.failures));  // the next one a delay later
      break;
    }
    if (now >= limit || (first && gate.next > limit)) {
      turn = std::max(TurnOf(gate, now), gate.next);
      outcome = Turn::Later;
      break;
    }
    // Only the first waits for the gate to open; those behind are woken by notify_all when the
    // queue moves.
    changed_.wait_until(lock, first ? std::min(gate.next, limit) : limit);
  }
  gate.queue.erase(std::find(gate.queue.begin(), gate.queue.end(), ticket));
  changed_.notify_all();
  return outcome;
}

LoginThrottle::Failures LoginThrottle::Failed(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  Sweep(now);
  // A gate's failures are the sum over its pairs, which lets Forget subtract one pair's share.
  Pair& pair = pairs_[{attempt.operatorId, attempt.address}];
  ++pair.failures;
  pair.last = now;
  Failures failures;
  for (auto [gate, count] : {std::pair{&addresses_[attempt.address], &failures.ofAddress},
                             std::pair{&operators_[attempt.operatorId], &failures.ofOperator}}) {
    *count = ++gate->failures;
    gate->next = std::max(gate->next, now + DelayAfter(gate->failures));
  }
  return failures;
}

void LoginThrottle::Succeeded(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  const auto pair = pairs_.find({attempt.operatorId, attempt.address});
  if (pair != pairs_.end()) Forget(pair);
}

// Takes one pair's failures out of both gates: 5 at the operator with 3 from this pair leave 2.
// The key references point into the pair, so it is erased last.
void LoginThrottle::Forget(std::map<PairKey, Pair>::iterator pair) {
  const Clock::time_point now = Clock::now();
  const auto& [operatorId, address] = pair->first;
  for (auto [gates, key] : {std::pair{&operators_, &operatorId}, std::pair{&addresses_, &address}}) {
    Gate& gate = (*gates)[*key];
    gate.failures -= pair->second.failures;
    if (gate.failures <= 0) {
      gate.failures = 0;
      gate.next = std::min(gate.next, now);
    }
    DropIdle(*gates, *key);
  }
  pairs_.erase(pair);
  changed_.notify_all();
}

void LoginThrottle::DropIdle(std::map<std::string, Gate>& gates, const std::string& key) {
  const auto gate = gates.find(key);
  if (gate != gates.end() && gate->second.failures == 0 && gate->second.queue.empty() &&
      gate->second.next <= Clock::now()) {
    gates.erase(gate);
  }
}

void LoginThrottle::Sweep(Clock::time_point now) {
  if (now - swept_ < kSweepEvery && pairs_.size() < kMaxPairs) return;
  swept_ = now;
  for (auto pair = pairs_.begin(); pair != pairs_.end();) {
    const auto next = std::next(pair);
    if (now - pair->second.last > options_.forgetAfter) Forget(pair);
    pair = next;
  }
  while (pairs_.size() >= kMaxPairs) {
    Forget(std::min_element(pairs_.begin(), pairs_.end(),
                            [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
  }
  // Also removes gates that AwaitTurn created for attempts without failures.
  for (auto* gates : {&operators_, &addresses_}) {
    for (auto gate = gates->begin(); gate != gates->end();) {
      const auto next = std::next(gate);
      DropIdle(*gates, gate->first);
      gate = next;
    }
  }
}

// True takes a slot that the caller must give back with EndCheck; after false there is nothing to
// give back, as an admission overtaken by Stop is undone here.
bool LoginThrottle::BeginCheck(const std::string& address) {
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  const uint64_t ticket = ++tickets_;
  checkQueues_[address].push_back(ticket);
  Dispatch();
  changed_.wait(lock, [&] { return stopped_ || admitted_.count(ticket) > 0; });
  if (admitted_.erase(ticket) > 0) {
    if (!stopped_) return true;
    --checking_;
    return false;
  }
  auto& queue = checkQueues_[address];
  queue.erase(std::find(queue.begin(), queue.end(), ticket));
  if (queue.empty()) checkQueues_.erase(address);
  return false;
}

void LoginThrottle::EndCheck() {
  std::lock_guard lock(mutex_);
  --checking_;
  Dispatch();
}

void LoginThrottle::Dispatch() {
  // Round the addresses in turn: the one after the address let in last.
  while (checking_ < options_.checksAtOnce && !checkQueues_.empty() && !stopped_) {
    auto next = checkQueues_.upper_bound(lastAdmitted_);
    // Past the last address it starts again: with A, B and C queued, C is followed by A.
    if (next == checkQueues_.end()) next = checkQueues_.begin();
    admitted_.insert(next->second.front());
    next->second.pop_front();
    ++checking_;
    lastAdmitted_ = next->first;
    if (next->second.empty()) checkQueues_.erase(next);
  }
  changed_.notify_all();
}

void LoginThrottle::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace movara::server
