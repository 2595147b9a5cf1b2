#pragma once
// Replays a fuzz target's seed corpus through the target's own body, so
// every seed runs on each test pass even without a fuzzing build.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace movara::test {

// Runs `once` (which aborts on a fault) over every file of
// fuzz/corpus/`corpus`; there must be at least `atLeast` of them.
inline void ReplayFuzzSeeds(const char* corpus, void (*once)(const uint8_t*, size_t), int atLeast) {
  const std::filesystem::path dir = std::filesystem::path(MOVARA_SOURCE_DIR) / "fuzz/corpus" / corpus;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    ASSERT_TRUE(file) << entry.path();
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    once(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++seeds;
  }
  EXPECT_GE(seeds, atLeast);
}

}  // namespace movara::test
