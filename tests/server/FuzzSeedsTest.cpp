// Replays the seeds of the request-handler fuzzer through the fuzzer's own
// body.

#include "fuzz/fuzz_handlers_body.h"
#include "tests/support/FuzzSeeds.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(FuzzSeedsHandlers, EverySeedRunsCleanly) {
  movara::test::ReplayFuzzSeeds("handlers", FuzzHandlersOnce, 20);
}

// A seed named "ok-..." must be carried out and one named "refused-..."
// refused, each on its own and whatever ran before: a seed that no longer
// reaches what it was made for (the demo data changed under it, say) fails
// here rather than leave the fuzzer short of that path.
TEST(FuzzSeedsHandlers, NamedSeedsGetTheirOutcome) {
  const std::filesystem::path dir = std::filesystem::path(MOVARA_SOURCE_DIR) / "fuzz/corpus/handlers";
  int carriedOut = 0, refused = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      const bool ok = name.rfind("ok-", 0) == 0;
      if (!ok && name.rfind("refused-", 0) != 0) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      int32_t code = 0;
      ASSERT_TRUE(FuzzHandlersOutcome(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), code)) << name;
      if (ok) {
        EXPECT_GE(code, 0) << name << " (pass " << pass + 1 << ")";
        carriedOut += pass == 0;
      } else {
        EXPECT_LT(code, 0) << name << " (pass " << pass + 1 << ")";
        refused += pass == 0;
      }
    }
  }
  EXPECT_GE(carriedOut, 9);
  EXPECT_GE(refused, 12);
}

}  // namespace
