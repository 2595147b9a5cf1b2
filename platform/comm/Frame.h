#pragma once
// Binary frames of the TCP transport. All integers little-endian.
//
//   frame   := u32 length | body            (length = bytes of body, <= kMaxFrameBody)
//   body    := u8 kind | payload
//   Hello    (1): u32 magic "MVRA" | u16 version | text token   (client -> server)
//   Welcome  (2): u16 version | i32 code | text message          (server -> client)
//   Request  (3): u32 id | i32 function | fields                 (client -> server)
//   Package  (4): u32 id | fields                                (server -> client)
//   End      (5): u32 id | i32 code | text message               (server -> client)
//   fields  := u32 count | count x (i32 tag | u8 kind | value)
//   value   := text: u32 length | bytes    integer: i64
//   text    := u32 length | bytes

#include "platform/comm/Message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace movara::comm {

inline constexpr uint32_t kFrameMagic = 0x4152564D;  // "MVRA"
inline constexpr uint32_t kMaxFrameBody = 64u << 20;
inline constexpr size_t kFrameHeaderSize = 4;

enum class FrameKind : uint8_t { Hello = 1, Welcome = 2, Request = 3, Package = 4, End = 5 };

struct Frame {
  FrameKind kind = FrameKind::Request;
  uint32_t id = 0;          // Request, Package, End
  int32_t function = 0;     // Request
  int32_t code = 0;         // Welcome, End
  uint16_t version = 0;     // Hello, Welcome
  std::string text;         // Hello: token; Welcome, End: message
  std::vector<Field> fields;  // Request, Package
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Appends the whole frame (length prefix included) to `out`. A body longer
// than kMaxFrameBody is written but no peer accepts it: senders check the
// size before writing.
void EncodeFrame(const Frame& frame, std::string& out);

// Reads the length prefix; false when it exceeds kMaxFrameBody (checked
// before anything is allocated for the body).
bool DecodeFrameLength(const unsigned char header[kFrameHeaderSize], uint32_t& bodyLength);

// Decodes one frame body. False with a reason for an unknown kind, a count
// or length past the end of the body, bytes left over, or a bad field kind.
bool DecodeFrameBody(const unsigned char* body, size_t length, Frame& frame, std::string& error);

}  // namespace movara::comm
