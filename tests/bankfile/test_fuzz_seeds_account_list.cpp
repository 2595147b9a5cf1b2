// Replays the account-list reader's fuzz seeds through the fuzzer's own body.

#include "fuzz/fuzz_account_list_body.h"
#include "tests/support/FuzzSeeds.h"

namespace {

TEST(FuzzSeedsAccountList, EverySeedRunsCleanly) {
  movara::test::ReplayFuzzSeeds("account_list", FuzzAccountListOnce, 7);
}

}  // namespace
