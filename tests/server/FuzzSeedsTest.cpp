// Replays the seeds of the request-handler fuzzer through the fuzzer's own
// body, so every seed runs on each test pass even without a fuzzing build.

#include "fuzz/fuzz_handlers_body.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(FuzzSeedsHandlers, EverySeedRunsCleanly) {
  const std::filesystem::path corpus = std::filesystem::path(MOVARA_SOURCE_DIR) / "fuzz/corpus/handlers";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    ASSERT_TRUE(file) << entry.path();
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    FuzzHandlersOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());  // aborts on a fault
    ++seeds;
  }
  EXPECT_GE(seeds, 20);
}

}  // namespace
