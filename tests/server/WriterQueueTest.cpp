// The writers of one SQLite file in one process take their turns in the
// order they asked; one that gives up (a stop, its patience) leaves the
// queue to the others; every name of the file has the same queue.

#include "server/sqlite/WriterQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace movara::server::sqlite {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;

// Waits (bounded) until `queue` holds `count` writers.
bool WaitForWaiting(WriterQueue& queue, size_t count) {
  for (int i = 0; i < 5000 && queue.Waiting() != count; ++i) std::this_thread::sleep_for(1ms);
  return queue.Waiting() == count;
}

TEST(WriterQueue, WritersTakeTheirTurnsInTheOrderTheyAsked) {
  WriterQueue queue;
  ASSERT_TRUE(queue.Enter(nullptr, kPatience));
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> writers;
  for (int writer = 1; writer <= 6; ++writer) {
    writers.emplace_back([&, writer] {
      ASSERT_TRUE(queue.Enter(nullptr, kPatience));
      {
        std::lock_guard lock(mutex);
        order.push_back(writer);
      }
      queue.Leave();
    });
    ASSERT_TRUE(WaitForWaiting(queue, static_cast<size_t>(writer) + 1)) << "writer " << writer << " is not waiting";
  }
  EXPECT_TRUE(order.empty()) << "a writer passed the one holding the turn";
  queue.Leave();
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(WriterQueue, AWriterThatGivesUpLeavesTheQueueToTheOthers) {
  WriterQueue queue;
  ASSERT_TRUE(queue.Enter(nullptr, kPatience));

  // Past its patience.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.Enter(nullptr, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // Stopped while waiting, behind a writer that goes on waiting.
  std::atomic<bool> stop{false};
  std::atomic<int> stopped{-1}, later{-1};
  std::thread giving([&] { stopped = queue.Enter(&stop, kPatience); });
  ASSERT_TRUE(WaitForWaiting(queue, 2));
  std::thread waiting([&] {
    later = queue.Enter(nullptr, kPatience);
    queue.Leave();
  });
  ASSERT_TRUE(WaitForWaiting(queue, 3));
  stop = true;
  giving.join();
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(queue.Waiting(), 2u);
  queue.Leave();
  waiting.join();
  EXPECT_EQ(later, 1);
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(WriterQueue, EveryNameOfAFileHasTheSameQueue) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("movara-writer-queue-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.db") << "a";
  std::ofstream(dir / "b.db") << "b";
  fs::create_hard_link(dir / "a.db", dir / "linked.db");
  fs::create_symlink(dir / "a.db", dir / "symlinked.db");
  {
    const std::shared_ptr<WriterQueue> a = WriterQueue::Of((dir / "a.db").string());
    ASSERT_NE(a, nullptr);
    for (const fs::path& name : {dir / "." / "a.db", dir / "linked.db", dir / "symlinked.db"})
      EXPECT_EQ(WriterQueue::Of(name.string()), a) << name;
    EXPECT_NE(WriterQueue::Of((dir / "b.db").string()), a);
    EXPECT_EQ(WriterQueue::Of((dir / "missing.db").string()), nullptr);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movara::server::sqlite
