#include "bankfile/Fields.h"

#include "platform/text/Gbk.h"

#include <charconv>

namespace bankfile {
namespace {

bool BreaksLine(char byte) { return byte == kSeparator || byte == '\r' || byte == '\n'; }
bool IsLeadByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x81 && value <= 0xFE;
}

// Appends `gbk` with every byte that would break the line's structure
// replaced by a blank (see AppendField).
void AppendSafe(std::string& line, std::string_view gbk) {
  size_t pos = 0;
  while (pos < gbk.size()) {
    const size_t length = movara::GbkCharLength(gbk.substr(pos));
    const char first = gbk[pos];
    const bool dangling = length == 1 && pos + 1 == gbk.size() && IsLeadByte(first);
    if (length == 1 && (BreaksLine(first) || dangling)) {
      line += ' ';
    } else {
      line.append(gbk.substr(pos, length));
    }
    pos += length;
  }
}

}  // namespace

std::string_view CutText(std::string_view gbk, size_t width) { return gbk.substr(0, movara::GbkCutPoint(gbk, width)); }

std::string FitLeft(std::string_view gbk, size_t width) {
  std::string fitted(CutText(gbk, width));
  fitted.resize(width, ' ');
  return fitted;
}

std::string FitRight(std::string_view text, size_t width) {
  const std::string_view cut = CutText(text, width);
  std::string fitted(width - cut.size(), ' ');
  fitted += cut;
  return fitted;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[512];  // the longest fixed double (about 340 characters) fits
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

void AppendField(std::string& line, std::string_view value, size_t width, Align align) {
  if (width == 0) {
    AppendSafe(line, value);
  } else {
    AppendSafe(line, align == Align::Left ? FitLeft(value, width) : FitRight(value, width));
  }
  line += kSeparator;
}

}  // namespace bankfile
