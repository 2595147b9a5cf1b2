// Replays the operator-script parser's fuzz seeds through the fuzzer's own
// body: the scripts of the end-to-end tests and the demo among them.

#include "fuzz/fuzz_run_script_body.h"
#include "tests/support/FuzzSeeds.h"

namespace {

TEST(FuzzSeedsRunScript, EverySeedRunsCleanly) { movara::test::ReplayFuzzSeeds("run_script", FuzzRunScriptOnce, 25); }

}  // namespace
