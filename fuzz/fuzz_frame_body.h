#pragma once
// One fuzz iteration over the frame codec, shared by the libFuzzer target
// and the test that replays the seed corpus.

#include <cstddef>
#include <cstdint>

// Decodes `data` as a length prefix and a body. A body that decodes must
// encode back to the same bytes and decode to the same frame; anything else
// aborts.
void FuzzFrameOnce(const uint8_t* data, size_t size);
