#include "server/LoginThrottle.h"

#include <algorithm>

namespace movara::server {

namespace {

// Operators and peers remembered at most; beyond, those whose delay has
// long passed are forgotten first.
constexpr size_t kMaxEntries = 4096;

}  // namespace

std::chrono::milliseconds LoginThrottle::DelayAfter(int failures) const {
  if (failures <= 0) return std::chrono::milliseconds(0);
  auto delay = options_.firstDelay;
  for (int i = 1; i < failures && delay < options_.longestDelay; ++i) delay *= 2;
  return std::min(delay, options_.longestDelay);
}

bool LoginThrottle::AwaitTurn(const std::string& key, std::chrono::milliseconds& waited) {
  waited = std::chrono::milliseconds(0);
  std::unique_lock lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return !stopped_;
  const Clock::time_point now = Clock::now();
  const Clock::time_point turn = std::max(now, found->second.next);
  // The next attempt comes a delay later, should this one fail too.
  found->second.next = turn + DelayAfter(found->second.failures);
  waited = std::chrono::duration_cast<std::chrono::milliseconds>(turn - now);
  changed_.wait_until(lock, turn, [&] { return stopped_; });
  return !stopped_;
}

int LoginThrottle::Failed(const std::string& key) {
  std::lock_guard lock(mutex_);
  Forget();
  Entry& entry = entries_[key];
  ++entry.failures;
  entry.next = std::max(entry.next, Clock::now() + DelayAfter(entry.failures));
  return entry.failures;
}

void LoginThrottle::Succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

bool LoginThrottle::BeginCheck() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || checking_ < options_.checksAtOnce; });
  if (stopped_) return false;
  ++checking_;
  return true;
}

void LoginThrottle::EndCheck() {
  std::lock_guard lock(mutex_);
  --checking_;
  changed_.notify_all();
}

void LoginThrottle::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void LoginThrottle::Forget() {
  if (entries_.size() < kMaxEntries) return;
  const Clock::time_point stale = Clock::now() - options_.longestDelay;
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.next < stale; });
  while (entries_.size() >= kMaxEntries) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.next < b.second.next;
    }));
  }
}

std::string ThrottleKey(const std::string& operatorId, const std::string& peer) {
  const size_t colon = peer.rfind(':');
  return operatorId + '@' + (colon == std::string::npos ? peer : peer.substr(0, colon));
}

}  // namespace movara::server
