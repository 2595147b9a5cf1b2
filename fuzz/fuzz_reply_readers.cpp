// libFuzzer target for the readers of the banks' reply and failure files.

#include "fuzz/fuzz_reply_readers_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReplyReadersOnce(data, size);
  return 0;
}
