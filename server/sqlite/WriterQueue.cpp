/*
 * Lines writers up in a list by arrival; the one at the front holds the turn. Enter appends a
 * waiter and sleeps until it is first, and Leave drops the front and wakes the next. A Leave must
 * therefore follow an Enter that returned true, and never one that returned false, or it would
 * take away another writer's turn.
 */
#include "server/sqlite/WriterQueue.h"

#include <sys/stat.h>

#include <map>
#include <utility>

namespace movara::server::sqlite {

namespace {

// How often a waiter looks at its stop flag.
constexpr std::chrono::milliseconds kStopPoll{50};

}  // namespace

std::shared_ptr<WriterQueue> WriterQueue::Of(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return nullptr;
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<WriterQueue>> queues;
  std::lock_guard lock(mutex);
  // The map holds weak pointers, so a queue lives only as long as its users; this drops the
  // records of those gone.
  std::erase_if(queues, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<WriterQueue>& known = queues[{file.st_dev, file.st_ino}];
  std::shared_ptr<WriterQueue> queue = known.lock();
  if (!queue) known = queue = std::make_shared<WriterQueue>();
  return queue;
}

bool WriterQueue::Enter(const std::atomic<bool>* stop, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::unique_lock lock(mutex_);
  waiting_.emplace_back();
  const auto me = std::prev(waiting_.end());
  // A writer that is already first skips the loop, so neither the stop flag nor a patience of zero
  // turns it away.
  while (me != waiting_.begin()) {
    if ((stop != nullptr && stop->load()) || std::chrono::steady_clock::now() >= deadline) {
      waiting_.erase(me);
      return false;
    }
    me->turn.wait_for(lock, kStopPoll);
  }
  return true;
}

void WriterQueue::Leave() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return;
  waiting_.pop_front();
  if (!waiting_.empty()) waiting_.front().turn.notify_one();
}

size_t WriterQueue::Waiting() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace movara::server::sqlite
