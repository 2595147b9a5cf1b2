// libFuzzer target for the parser of movara-run's operator scripts.

#include "fuzz/fuzz_run_script_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRunScriptOnce(data, size);
  return 0;
}
