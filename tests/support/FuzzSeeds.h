#pragma once
// Replays a fuzz target's seed corpus through the target's own iteration,
// so every seed runs on each test pass even without a fuzzing build.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movara::testing {

// Runs every file of fuzz/corpus/CORPUS through `once` (which aborts on a
// fault); the number of seeds run.
inline int ReplayFuzzSeeds(const std::string& corpus, void (*once)(const uint8_t*, size_t)) {
  const std::filesystem::path directory = std::filesystem::path(MOVARA_SOURCE_DIR) / "fuzz/corpus" / corpus;
  EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    EXPECT_TRUE(file) << entry.path();
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    once(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++seeds;
  }
  return seeds;
}

}  // namespace movara::testing
