#include "fuzz/fuzz_frame_body.h"
#include "platform/comm/Frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace movara::comm;

std::vector<Field> SampleFields() {
  Package p;
  p.AddText(1, std::string("\x00\x83\x7C|\\\xFF", 6));  // raw bytes: NUL, GBK with "|" as second byte
  p.AddText(1815, "");
  p.AddInteger(1818, INT64_MIN);
  p.AddInteger(-7, INT64_MAX);
  return p.fields;
}

std::vector<Frame> OneFrameOfEachKind() {
  std::vector<Frame> frames(7);
  frames[0].kind = FrameKind::Hello;
  frames[0].version = 1;
  frames[0].text = "session-token";
  frames[1].kind = FrameKind::Welcome;
  frames[1].version = 65535;
  frames[1].code = INT32_MIN;
  frames[1].text = "session expired, log in again";
  frames[2].kind = FrameKind::Request;
  frames[2].id = UINT32_MAX;
  frames[2].function = 400001;
  frames[2].fields = SampleFields();
  frames[3].kind = FrameKind::Package;
  frames[3].id = 7;
  frames[3].fields = SampleFields();
  frames[4].kind = FrameKind::End;
  frames[4].id = 7;
  frames[4].code = -1;
  frames[4].text = "\xB6\xC1\xC8\xA1 failed";  // GBK text
  frames[5].kind = FrameKind::Request;  // no fields at all
  frames[5].id = 1;
  frames[6].kind = FrameKind::Hello;  // empty token
  return frames;
}

bool Decode(const std::string& body, Frame& frame, std::string& error) {
  return DecodeFrameBody(reinterpret_cast<const unsigned char*>(body.data()), body.size(), frame, error);
}

std::string BodyOf(const Frame& frame) {
  std::string encoded;
  EncodeFrame(frame, encoded);
  return encoded.substr(kFrameHeaderSize);
}

TEST(FrameCodec, EveryKindRoundTrips) {
  for (const Frame& frame : OneFrameOfEachKind()) {
    SCOPED_TRACE(static_cast<int>(frame.kind));
    std::string encoded = "prefix";  // appends, leaving what was there
    EncodeFrame(frame, encoded);
    ASSERT_EQ(encoded.substr(0, 6), "prefix");
    uint32_t length = 0;
    ASSERT_TRUE(DecodeFrameLength(reinterpret_cast<const unsigned char*>(encoded.data()) + 6, length));
    ASSERT_EQ(length, encoded.size() - 6 - kFrameHeaderSize);
    Frame decoded;
    std::string error;
    ASSERT_TRUE(Decode(encoded.substr(6 + kFrameHeaderSize), decoded, error)) << error;
    EXPECT_EQ(decoded, frame);
  }
}

TEST(FrameCodec, WireBytesAreLittleEndian) {
  Frame end;
  end.kind = FrameKind::End;
  end.id = 0x01020304;
  end.code = -2;
  end.text = "x";
  std::string encoded;
  EncodeFrame(end, encoded);
  EXPECT_EQ(encoded, std::string("\x0E\x00\x00\x00"  // body length 14
                                 "\x05"              // End
                                 "\x04\x03\x02\x01"  // id
                                 "\xFE\xFF\xFF\xFF"  // code -2
                                 "\x01\x00\x00\x00x",
                                 18));
  Frame hello;
  hello.kind = FrameKind::Hello;
  EXPECT_EQ(BodyOf(hello).substr(1, 4), "MVRA");
}

TEST(FrameCodec, LengthPrefixIsBoundedBeforeAnyAllocation) {
  struct Case {
    uint32_t length;
    bool accepted;
  } cases[] = {{0, true}, {kMaxFrameBody, true}, {kMaxFrameBody + 1, false}, {UINT32_MAX, false}};
  for (const Case& c : cases) {
    const unsigned char header[4] = {static_cast<unsigned char>(c.length), static_cast<unsigned char>(c.length >> 8),
                                     static_cast<unsigned char>(c.length >> 16),
                                     static_cast<unsigned char>(c.length >> 24)};
    uint32_t decoded = 0;
    EXPECT_EQ(DecodeFrameLength(header, decoded), c.accepted) << c.length;
    EXPECT_EQ(decoded, c.length);
  }
}

TEST(FrameCodec, EveryTruncationOfAValidBodyIsRejected) {
  for (const Frame& frame : OneFrameOfEachKind()) {
    const std::string body = BodyOf(frame);
    for (size_t cut = 0; cut < body.size(); ++cut) {
      Frame decoded;
      std::string error;
      EXPECT_FALSE(Decode(body.substr(0, cut), decoded, error)) << "kind " << int(frame.kind) << " cut " << cut;
      EXPECT_FALSE(error.empty());
    }
  }
}

// Builds a body byte by byte, for bodies the encoder would never write.
class Bytes {
 public:
  Bytes& U8(uint8_t v) { return Put(v, 1); }
  Bytes& U16(uint16_t v) { return Put(v, 2); }
  Bytes& U32(uint32_t v) { return Put(v, 4); }
  Bytes& I64(int64_t v) { return Put(static_cast<uint64_t>(v), 8); }
  Bytes& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  operator std::string() const { return m_bytes; }

 private:
  Bytes& Put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  std::string m_bytes;
};

TEST(FrameCodec, MalformedBodiesAreRejectedWithAReason) {
  Frame end;
  end.kind = FrameKind::End;
  end.text = "ok";
  Frame hello;
  hello.kind = FrameKind::Hello;
  struct Case {
    const char* name;
    std::string body;
    const char* reason;
  } cases[] = {
      {"empty body", Bytes(), "frame kind"},
      {"kind 0", Bytes().U8(0), "unknown frame kind 0"},
      {"kind 6", Bytes().U8(6).U32(1), "unknown frame kind 6"},
      {"bad magic", Bytes().U8(1).U32(0x12345678).U16(1).U32(0), "magic"},
      {"count past end", Bytes().U8(4).U32(1).U32(1000), "field count 1000"},
      {"count of 2^32-1", Bytes().U8(4).U32(1).U32(UINT32_MAX), "field count"},
      {"text past end", Bytes().U8(4).U32(1).U32(1).U32(1).U8(0).U32(100).Raw("abc"), "runs past the end"},
      {"text length 2^32-1", Bytes().U8(5).U32(1).U32(0).U32(UINT32_MAX), "runs past the end"},
      {"field kind 2", Bytes().U8(3).U32(1).U32(5).U32(1).U32(9).U8(2).I64(0), "unknown field kind 2"},
      {"integer cut short", Bytes().U8(4).U32(1).U32(1).U32(9).U8(1).U32(0), "frame ends inside"},
      {"byte left over", Bytes().Raw(BodyOf(end)).U8(0), "1 bytes left over"},
      {"text left over", Bytes().Raw(BodyOf(hello)).Raw("xyz"), "3 bytes left over"},
  };
  for (const Case& c : cases) {
    Frame decoded;
    std::string error;
    EXPECT_FALSE(Decode(c.body, decoded, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

// The seed corpus of the fuzz target: "valid-*" files hold one whole frame,
// "broken-*" files one the codec must refuse; what fuzzing added has no
// such name. Each also goes through the fuzz iteration, which aborts on a
// codec inconsistency.
TEST(FrameCodec, FuzzSeedsDecodeAsNamedAndPassTheFuzzIteration) {
  const std::filesystem::path corpus = std::filesystem::path(MOVARA_SOURCE_DIR) / "fuzz/corpus/frame";
  int valid = 0, broken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t length = 0;
    Frame frame;
    std::string error;
    const bool whole = bytes.size() >= kFrameHeaderSize && DecodeFrameLength(data, length) &&
                       length == bytes.size() - kFrameHeaderSize &&
                       DecodeFrameBody(data + kFrameHeaderSize, length, frame, error);
    if (name.rfind("valid-", 0) == 0) {
      EXPECT_TRUE(whole) << name << ": " << error;
      ++valid;
    } else if (name.rfind("broken-", 0) == 0) {
      EXPECT_FALSE(whole) << name;
      ++broken;
    }
    FuzzFrameOnce(data, bytes.size());
  }
  EXPECT_GE(valid, 5);  // one of each kind at least
  EXPECT_GE(broken, 5);
}

}  // namespace
