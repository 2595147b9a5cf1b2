#include "platform/text/Gbk.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace movara {
namespace {

constexpr unsigned char kLeadFirst = 0x81;
constexpr unsigned char kLeadLast = 0xFE;
constexpr unsigned char kTrailFirst = 0x40;
constexpr unsigned char kTrailLast = 0xFE;
constexpr int kTrailSpan = kTrailLast - kTrailFirst + 1;
constexpr int kPairCount = (kLeadLast - kLeadFirst + 1) * kTrailSpan;
constexpr char32_t kReplacement = 0xFFFD;

bool IsLead(unsigned char byte) { return byte >= kLeadFirst && byte <= kLeadLast; }
bool IsTrail(unsigned char byte) {
  return byte >= kTrailFirst && byte <= kTrailLast && byte != 0x7F;
}
int PairIndex(unsigned char lead, unsigned char trail) {
  return (lead - kLeadFirst) * kTrailSpan + (trail - kTrailFirst);
}

// Both directions of code page 936, read once from the C library's
// converter so that converting is one lookup per character. 0 marks a code
// with no counterpart (0 itself is ASCII and never looked up).
class GbkTables {
 public:
  static const GbkTables& Get() {
    static const GbkTables tables;  // built on first use; thread-safe
    return tables;
  }

  char32_t DecodeHigh(unsigned char byte) const { return m_high[byte - 0x80]; }
  char32_t DecodePair(unsigned char lead, unsigned char trail) const {
    return m_pairs[PairIndex(lead, trail)];
  }
  // GBK bytes of a BMP character above ASCII: 1 or 2 bytes, 0 when absent.
  uint16_t Encode(char32_t cp) const { return cp < m_encode.size() ? m_encode[cp] : 0; }

 private:
  GbkTables() : m_pairs(kPairCount, 0), m_encode(0x10000, 0) {
    iconv_t cd = iconv_open("UTF-32LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      std::fputs("movara: no GBK converter in the C library; non-ASCII text is lost\n", stderr);
      return;
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      char in[1] = {static_cast<char>(byte)};
      m_high[byte - 0x80] = Convert(cd, in, 1);
    }
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        if (!IsTrail(static_cast<unsigned char>(trail))) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        m_pairs[PairIndex(lead, trail)] = Convert(cd, in, 2);
      }
    }
    iconv_close(cd);
    BuildEncoder();
  }

  // One character through iconv; 0 unless the bytes make exactly one BMP character.
  static char32_t Convert(iconv_t cd, char* bytes, size_t count) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    unsigned char outBuf[8] = {};
    char* in = bytes;
    char* out = reinterpret_cast<char*>(outBuf);
    size_t inLeft = count;
    size_t outLeft = sizeof outBuf;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof outBuf - 4) {
      return 0;
    }
    const char32_t cp = outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16) |
                        (static_cast<char32_t>(outBuf[3]) << 24);
    return cp < 0x80 || cp > 0xFFFF ? 0 : cp;
  }

  // The reverse map; the first code wins should two GBK codes share a character.
  void BuildEncoder() {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const char32_t cp = m_high[byte - 0x80];
      if (cp != 0 && m_encode[cp] == 0) m_encode[cp] = static_cast<uint16_t>(byte);
    }
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        if (!IsTrail(static_cast<unsigned char>(trail))) continue;
        const char32_t cp = m_pairs[PairIndex(lead, trail)];
        if (cp != 0 && m_encode[cp] == 0) m_encode[cp] = static_cast<uint16_t>(lead << 8 | trail);
      }
    }
  }

  std::array<char32_t, 0x80> m_high{};  // single bytes 0x80..0xFF
  std::vector<char32_t> m_pairs;        // lead 0x81..0xFE x trail 0x40..0xFE
  std::vector<uint16_t> m_encode;       // BMP code point -> GBK bytes
};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one well-formed UTF-8 character at text[pos] (no overlong forms,
// no surrogates, at most U+10FFFF); returns its length, 0 when malformed.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char first = byte(0);
  size_t length;
  char32_t minimum;
  if (first < 0x80) {
    cp = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, minimum = 0x80, cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, minimum = 0x800, cp = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, minimum = 0x10000, cp = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// The character of the code page at text[0] (not empty) and its length
// in bytes; false, with length 1, when the byte there begins none (a lone
// or truncated lead byte, a code with no character, a high byte that
// stands for nothing).
bool DecodeGbk(const GbkTables& tables, std::string_view text, char32_t& cp, size_t& length) {
  const auto first = static_cast<unsigned char>(text[0]);
  length = 1;
  if (first < 0x80) {
    cp = first;
    return true;
  }
  if (GbkCharLength(text) == 2) {
    cp = tables.DecodePair(first, static_cast<unsigned char>(text[1]));
    if (cp != 0) length = 2;
  } else {
    cp = tables.DecodeHigh(first);
  }
  return cp != 0;
}

}  // namespace

size_t GbkValidCharLength(std::string_view text) {
  char32_t cp = 0;
  size_t length = 0;
  return !text.empty() && DecodeGbk(GbkTables::Get(), text, cp, length) ? length : 0;
}

size_t GbkCharLength(std::string_view text) {
  if (text.empty()) return 0;
  const bool pair = text.size() >= 2 && IsLead(static_cast<unsigned char>(text[0])) &&
                    IsTrail(static_cast<unsigned char>(text[1]));
  return pair ? 2 : 1;
}

size_t GbkCutPoint(std::string_view gbk, size_t maxBytes) {
  if (gbk.size() <= maxBytes) return gbk.size();
  size_t pos = AsciiPrefixLength(gbk.substr(0, maxBytes));
  while (pos < maxBytes) {
    const size_t length = GbkCharLength(gbk.substr(pos));
    if (pos + length > maxBytes) break;
    pos += length;
  }
  return pos;
}

size_t AsciiPrefixLength(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t pos = 0;
  for (uint64_t word; pos + sizeof word <= text.size(); pos += sizeof word) {
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (word & kHighBits) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

std::string GbkToUtf8(std::string_view gbk) {
  const GbkTables& tables = GbkTables::Get();
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  size_t pos = 0;
  while (pos < gbk.size()) {
    const auto first = static_cast<unsigned char>(gbk[pos]);
    if (first < 0x80) {
      out += static_cast<char>(first);
      ++pos;
      continue;
    }
    char32_t cp = 0;
    size_t length = 1;
    // Only the offending byte is replaced; its follower is read afresh.
    if (!DecodeGbk(tables, gbk.substr(pos), cp, length)) cp = kReplacement;
    AppendUtf8(out, cp);
    pos += length;
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  const GbkTables& tables = GbkTables::Get();
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, pos, cp);
    if (length == 0) {
      out += '?';
      ++pos;
      continue;
    }
    pos += length;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const uint16_t code = tables.Encode(cp);
    if (code == 0) {
      out += '?';
    } else if (code > 0xFF) {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

}  // namespace movara
