// libFuzzer target for the frame codec of the back-end channel.

#include "fuzz/fuzz_frame_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFrameOnce(data, size);
  return 0;
}
