// Replays the reply readers' fuzz seeds through the fuzzer's own body.

#include "fuzz/fuzz_reply_readers_body.h"
#include "tests/support/FuzzSeeds.h"

namespace {

TEST(FuzzSeedsReplyReaders, EverySeedRunsCleanly) {
  movara::test::ReplayFuzzSeeds("reply_readers", FuzzReplyReadersOnce, 14);
}

}  // namespace
