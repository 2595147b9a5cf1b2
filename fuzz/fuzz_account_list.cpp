// libFuzzer target for the reader of ICBC's account list.

#include "fuzz/fuzz_account_list_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzAccountListOnce(data, size);
  return 0;
}
