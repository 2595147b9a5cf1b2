#include "bankfile/Fields.h"

#include "platform/text/Gbk.h"

#include <charconv>

namespace bankfile {
namespace {

// Bytes AppendSafe must look at: a lead byte and the three that break a line.
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() {
    for (int byte = 0x81; byte <= 0xFE; ++byte) table[byte] = true;
    for (const char byte : {kSeparator, '\r', '\n'}) table[static_cast<unsigned char>(byte)] = true;
  }
};
constexpr SpecialBytes kSpecial;

bool IsTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Appends `gbk` with every byte that would break the line's structure
// replaced by a blank (see AppendField), copying the runs in between whole.
void AppendSafe(std::string& line, std::string_view gbk) {
  const auto byte = [&](size_t pos) { return static_cast<unsigned char>(gbk[pos]); };
  size_t run = 0;
  for (size_t pos = 0; pos < gbk.size(); ++pos) {
    if (!kSpecial.table[byte(pos)]) continue;
    if (byte(pos) >= 0x81 && pos + 1 < gbk.size()) {  // a lead byte with its trail, or alone but not last
      if (IsTrail(byte(pos + 1))) ++pos;
      continue;
    }
    // "|", CR, LF, or a lead byte alone at the end, which would take the separator after it as its trail
    line.append(gbk.substr(run, pos - run)).append(1, ' ');
    run = pos + 1;
  }
  line.append(gbk.substr(run));
}

}  // namespace

std::string_view CutText(std::string_view gbk, size_t width) { return gbk.substr(0, movara::GbkCutPoint(gbk, width)); }

std::string FormatFixed(double value, int decimals) {
  char buffer[512];  // the longest fixed double (about 340 characters) fits
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

void AppendField(std::string& line, std::string_view value, size_t width, Align align) {
  if (width == 0) {
    AppendSafe(line, value);
  } else {
    const std::string_view cut = CutText(value, width);
    if (align == Align::Right) line.append(width - cut.size(), ' ');
    AppendSafe(line, cut);
    if (align == Align::Left) line.append(width - cut.size(), ' ');
  }
  line += kSeparator;
}

}  // namespace bankfile
