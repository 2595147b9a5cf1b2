#include "fuzz/fuzz_frame_body.h"

#include "platform/comm/Frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using movara::comm::DecodeFrameBody;
using movara::comm::DecodeFrameLength;
using movara::comm::EncodeFrame;
using movara::comm::Frame;
using movara::comm::kFrameHeaderSize;

void FuzzFrameOnce(const uint8_t* data, size_t size) {
  if (size < kFrameHeaderSize) return;
  uint32_t declared = 0;
  if (!DecodeFrameLength(data, declared)) return;
  // The body as a reader sees it: the declared bytes, or fewer when the
  // input stops early.
  const uint8_t* body = data + kFrameHeaderSize;
  const size_t bodySize = std::min<size_t>(declared, size - kFrameHeaderSize);

  Frame frame;
  std::string error;
  if (!DecodeFrameBody(body, bodySize, frame, error)) {
    if (error.empty()) std::abort();  // every rejection names its reason
    return;
  }
  // The encoding is canonical: a decoded body encodes to the same bytes and
  // decodes to the same frame.
  std::string encoded;
  EncodeFrame(frame, encoded);
  const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
  uint32_t encodedLength = 0;
  if (encoded.size() != kFrameHeaderSize + bodySize || !DecodeFrameLength(bytes, encodedLength) ||
      encodedLength != bodySize || std::memcmp(bytes + kFrameHeaderSize, body, bodySize) != 0) {
    std::abort();
  }
  Frame again;
  if (!DecodeFrameBody(bytes + kFrameHeaderSize, bodySize, again, error) || !(again == frame)) std::abort();
}
