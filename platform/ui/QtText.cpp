#include "platform/ui/QtText.h"

#include "platform/text/Gbk.h"

namespace movara::ui {
namespace {

// The first character of a well-formed UTF-8 text (GbkToUtf8's output):
// its code point and its length in bytes.
char32_t FirstCodePoint(std::string_view utf8, size_t& length) {
  const auto first = static_cast<unsigned char>(utf8[0]);
  length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? first : first & (0x7F >> length);
  for (size_t i = 1; i < length && i < utf8.size(); ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
  return cp;
}

}  // namespace

QString GbkToQString(std::string_view gbk) {
  // A GBK byte never yields more than one UTF-16 unit.
  QString text(static_cast<qsizetype>(gbk.size()), Qt::Uninitialized);
  QChar* out = text.data();
  qsizetype written = 0;
  for (size_t pos = 0; pos < gbk.size();) {
    const auto byte = static_cast<unsigned char>(gbk[pos]);
    if (byte < 0x80) {
      out[written++] = QChar(byte);
      ++pos;
      continue;
    }
    const size_t length = GbkCharLength(gbk.substr(pos));
    // At most six bytes of UTF-8: the string stays in its inline buffer.
    const std::string utf8 = GbkToUtf8(gbk.substr(pos, length));
    size_t used = 0;
    const char32_t cp = FirstCodePoint(utf8, used);
    out[written++] = QChar(static_cast<char16_t>(cp));  // GBK maps into the BMP only
    // A pair that is no character gives U+FFFD for its lead byte alone; the
    // next byte is read afresh, as GbkToUtf8 reads a whole text.
    pos += used == utf8.size() ? length : 1;
  }
  text.truncate(written);
  return text;
}

std::string QStringToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

}  // namespace movara::ui
