/*
 * Turns a Frame into bytes and back. EncodeFrame writes a placeholder length and the body, then
 * patches the length. On the way in DecodeFrameLength judges the prefix, and DecodeFrameBody reads
 * the body through a BodyReader, which carries the position and the error text. Both directions
 * switch on the kind and must handle the same values in the same order, since the bytes carry no
 * names for them. Members that a kind does not use keep their defaults after decoding.
 */
#include "platform/comm/Frame.h"

#include <algorithm>
#include <limits>

namespace movara::comm {
namespace {

// Smallest encoded field: tag, kind and an empty text's length.
constexpr size_t kMinFieldSize = 4 + 1 + 4;

// Shifting puts the lowest byte first whatever the machine's own byte order: 0x0102 in two bytes
// gives 02 01. Signed values are cast to the unsigned type of their width first, so -2 as an I32
// goes out as FE FF FF FF.
void PutUnsigned(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutU8(std::string& out, uint8_t v) { PutUnsigned(out, v, 1); }
void PutU16(std::string& out, uint16_t v) { PutUnsigned(out, v, 2); }
void PutU32(std::string& out, uint32_t v) { PutUnsigned(out, v, 4); }
void PutI32(std::string& out, int32_t v) { PutUnsigned(out, static_cast<uint32_t>(v), 4); }
void PutI64(std::string& out, int64_t v) { PutUnsigned(out, static_cast<uint64_t>(v), 8); }

void PutText(std::string& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Only the value that matches the kind is sent: an integer field takes 4 + 1 + 8 = 13 bytes, the
// text "abc" 4 + 1 + 4 + 3 = 12.
void PutFields(std::string& out, const std::vector<Field>& fields) {
  PutU32(out, static_cast<uint32_t>(fields.size()));
  for (const Field& field : fields) {
    PutI32(out, field.tag);
    PutU8(out, static_cast<uint8_t>(field.kind));
    if (field.kind == Field::Kind::Integer) {
      PutI64(out, field.integer);
    } else {
      PutText(out, field.text);
    }
  }
}

uint64_t LoadUnsigned(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  // Each byte is widened before the shift, which reaches 56 bits for the last of eight bytes, too
  // far for an int.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// Reads a frame body front to back; every read checks the bytes left first,
// so nothing is allocated for a length that the body cannot hold.
class BodyReader {
 public:
  // Keeps a pointer to the body and a reference to the error text, so both must outlive the
  // reader.
  BodyReader(const unsigned char* body, size_t length, std::string& error)
      : m_next(body), m_left(length), m_error(error) {}

  size_t Left() const { return m_left; }

  // Returns false so that a caller can record the reason and give up in one statement.
  bool Fail(std::string reason) {
    m_error = std::move(reason);
    return false;
  }

  bool U8(uint8_t& v, const char* what) { return Unsigned(v, 1, what); }
  bool U16(uint16_t& v, const char* what) { return Unsigned(v, 2, what); }
  bool U32(uint32_t& v, const char* what) { return Unsigned(v, 4, what); }
  bool I32(int32_t& v, const char* what) {
    uint32_t raw = 0;
    if (!U32(raw, what)) return false;
    v = static_cast<int32_t>(raw);
    return true;
  }
  bool I64(int64_t& v, const char* what) {
    uint64_t raw = 0;
    if (!Unsigned(raw, 8, what)) return false;
    v = static_cast<int64_t>(raw);
    return true;
  }

  bool Text(std::string& text, const char* what) {
    uint32_t length = 0;
    if (!U32(length, what)) return false;
    if (length > m_left) {
      return Fail(std::string(what) + " length " + std::to_string(length) + " runs past the end of the frame");
    }
    text.assign(reinterpret_cast<const char*>(m_next), length);
    Skip(length);
    return true;
  }

  bool Fields(std::vector<Field>& fields) {
    uint32_t count = 0;
    if (!U32(count, "field count")) return false;
    // Dividing avoids a product that might overflow. With 30 bytes left, 30 / 9 gives 3, so a
    // count of 4 fails here, before reserve asks for memory.
    if (count > m_left / kMinFieldSize) {
      return Fail("field count " + std::to_string(count) + " runs past the end of the frame");
    }
    fields.clear();
    fields.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      Field field;
      uint8_t kind = 0;
      if (!I32(field.tag, "field tag") || !U8(kind, "field kind")) return false;
      if (kind == static_cast<uint8_t>(Field::Kind::Text)) {
        field.kind = Field::Kind::Text;
        if (!Text(field.text, "field text")) return false;
      } else if (kind == static_cast<uint8_t>(Field::Kind::Integer)) {
        field.kind = Field::Kind::Integer;
        if (!I64(field.integer, "field integer")) return false;
      } else {
        // The size of an unknown kind's value cannot be told, so there is no stepping over it to
        // the next field.
        return Fail("unknown field kind " + std::to_string(kind) + " (tag " + std::to_string(field.tag) + ")");
      }
      fields.push_back(std::move(field));
    }
    return true;
  }

 private:
  // The value is set and the position moves only when all its bytes are there.
  template <typename T>
  bool Unsigned(T& v, int bytes, const char* what) {
    if (m_left < static_cast<size_t>(bytes)) return Fail(std::string("frame ends inside the ") + what);
    v = static_cast<T>(LoadUnsigned(m_next, bytes));
    Skip(bytes);
    return true;
  }
  void Skip(size_t bytes) {
    m_next += bytes;
    m_left -= bytes;
  }

  const unsigned char* m_next;
  size_t m_left;
  std::string& m_error;
};

// Needs frame.kind to be set already. Each chain stops at its first failed read, so the error
// names the value where the body broke off.
bool DecodePayload(BodyReader& in, Frame& frame) {
  switch (frame.kind) {
    case FrameKind::Hello: {
      uint32_t magic = 0;
      if (!in.U32(magic, "magic")) return false;
      // Checked before the version and token are read, so that a foreign peer is reported as such
      // and not as a bad length.
      if (magic != kFrameMagic) return in.Fail("bad magic: not a Movara peer");
      return in.U16(frame.version, "version") && in.Text(frame.text, "session token");
    }
    case FrameKind::Welcome:
      return in.U16(frame.version, "version") && in.I32(frame.code, "code") && in.Text(frame.text, "message");
    case FrameKind::Request:
      return in.U32(frame.id, "request id") && in.I32(frame.function, "function") && in.Fields(frame.fields);
    case FrameKind::Package:
      return in.U32(frame.id, "request id") && in.Fields(frame.fields);
    case FrameKind::End:
      return in.U32(frame.id, "request id") && in.I32(frame.code, "code") && in.Text(frame.text, "message");
  }
  return in.Fail("unknown frame kind");
}

}  // namespace

void EncodeFrame(const Frame& frame, std::string& out) {
  // The buffer may already hold other frames. An offset, unlike a pointer, stays valid when the
  // string grows.
  const size_t start = out.size();
  PutU32(out, 0);  // the length, filled in once the body is written
  PutU8(out, static_cast<uint8_t>(frame.kind));
  switch (frame.kind) {
    case FrameKind::Hello:
      PutU32(out, kFrameMagic);
      PutU16(out, frame.version);
      PutText(out, frame.text);
      break;
    case FrameKind::Welcome:
      PutU16(out, frame.version);
      PutI32(out, frame.code);
      PutText(out, frame.text);
      break;
    case FrameKind::Request:
      PutU32(out, frame.id);
      PutI32(out, frame.function);
      PutFields(out, frame.fields);
      break;
    case FrameKind::Package:
      PutU32(out, frame.id);
      PutFields(out, frame.fields);
      break;
    case FrameKind::End:
      PutU32(out, frame.id);
      PutI32(out, frame.code);
      PutText(out, frame.text);
      break;
  }
  // The prefix does not count itself: a Hello with a 3-byte token has a body of 1 + 4 + 2 + 4 + 3
  // = 14.
  const uint64_t bodyLength = out.size() - start - kFrameHeaderSize;
  // Capped because a plain cast would wrap: a body of 2^32 + 5 bytes would announce 5 and pass for
  // a short frame, while the cap is above kMaxFrameBody and DecodeFrameLength refuses it.
  const auto prefix = static_cast<uint32_t>(std::min<uint64_t>(bodyLength, std::numeric_limits<uint32_t>::max()));
  for (size_t i = 0; i < kFrameHeaderSize; ++i) out[start + i] = static_cast<char>((prefix >> (8 * i)) & 0xFF);
}

bool DecodeFrameLength(const unsigned char header[kFrameHeaderSize], uint32_t& bodyLength) {
  bodyLength = static_cast<uint32_t>(LoadUnsigned(header, kFrameHeaderSize));
  return bodyLength <= kMaxFrameBody;
}

bool DecodeFrameBody(const unsigned char* body, size_t length, Frame& frame, std::string& error) {
  BodyReader in(body, length, error);
  // Clears what an earlier decode left in the caller's frame. After a failure it may be partly
  // filled.
  frame = Frame{};
  uint8_t kind = 0;
  if (!in.U8(kind, "frame kind")) return false;
  // The range test relies on the kinds being numbered without gaps from Hello to End; a kind added
  // after End has to move the upper bound.
  if (kind < static_cast<uint8_t>(FrameKind::Hello) || kind > static_cast<uint8_t>(FrameKind::End)) {
    return in.Fail("unknown frame kind " + std::to_string(kind));
  }
  frame.kind = static_cast<FrameKind>(kind);
  if (!DecodePayload(in, frame)) return false;
  if (in.Left() != 0) return in.Fail(std::to_string(in.Left()) + " bytes left over after the frame");
  return true;
}

}  // namespace movara::comm
