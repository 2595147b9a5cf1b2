// libFuzzer target for the back-end's request handlers.

#include "fuzz/fuzz_handlers_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHandlersOnce(data, size);
  return 0;
}
