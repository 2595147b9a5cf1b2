// Replays the seeds of the request-handler fuzzer through the fuzzer's own
// body.

#include "fuzz/fuzz_handlers_body.h"
#include "tests/support/FuzzSeeds.h"

namespace {

TEST(FuzzSeedsHandlers, EverySeedRunsCleanly) {
  movara::test::ReplayFuzzSeeds("handlers", FuzzHandlersOnce, 20);
}

}  // namespace
