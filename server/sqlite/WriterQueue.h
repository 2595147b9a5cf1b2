#pragma once
// The writers of one database file in this process take its write lock in
// the order they asked for it. SQLite's own wait (the busy handler) only
// sleeps and tries again, so under many writers it serves them at random:
// some wait seconds while later ones pass. Writers of other processes
// still meet the busy handler.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace movara::server::sqlite {

class WriterQueue {
 public:
  // The queue of the file at `path`, shared by every connection of this
  // process to that file however it is named; null when the file cannot
  // be looked at.
  static std::shared_ptr<WriterQueue> Of(const std::string& path);

  // Waits for the turn of this writer; false when `stop` (may be null)
  // reads true or `patience` passes first.
  bool Enter(const std::atomic<bool>* stop, std::chrono::milliseconds patience);
  // Hands the turn to the next writer.
  void Leave();
  // The writers waiting, the one whose turn it is included.
  size_t Waiting();

 private:
  struct Waiter {
    std::condition_variable turn;
  };
  std::mutex mutex_;
  std::list<Waiter> waiting_;  // the first holds the turn
};

}  // namespace movara::server::sqlite
