/*
 * Runs each libFuzzer input through the field definition checks, which abort on failure.
 */
#include "fuzz/fuzz_field_defs_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFieldDefsOnce(data, size);
  return 0;
}
