// Replays the field-definition fuzz seeds through the fuzzer's own body.

#include "fuzz/fuzz_field_defs_body.h"
#include "tests/support/FuzzSeeds.h"

namespace {

TEST(FuzzSeedsFieldDefs, EverySeedRunsCleanly) {
  EXPECT_GE(movara::testing::ReplayFuzzSeeds("field_defs", FuzzFieldDefsOnce), 12);
}

}  // namespace
