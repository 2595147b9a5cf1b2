#include "server/sqlite/SqlFunctions.h"

#include "server/sqlite/StatementBudget.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace movara::server::sqlite {

namespace {

// Steps of a LIKE match between two looks at the budget.
constexpr uint64_t kStepsPerBudgetLook = 1 << 16;

enum TrimSide : int { kLeft = 1, kRight = 2, kBoth = 3 };

// SQLite's notion of a character: a lead byte of 0xC0 or more takes every
// continuation byte (0x80..0xBF) after it; any other byte stands alone.
size_t CharLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  if (static_cast<unsigned char>(text[at]) >= 0xC0) {
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return end - at;
}

// SQLite's decoding of one character into a code point (sqlite3Utf8Read):
// overlong forms, surrogates and U+FFFE/FFFF read as U+FFFD.
uint32_t ReadChar(std::string_view text, size_t& at) {
  static constexpr std::array<uint8_t, 64> kLeadBits = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00};
  uint32_t c = static_cast<unsigned char>(text[at++]);
  if (c < 0xC0) return c;
  c = kLeadBits[c - 0xC0];
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    c = (c << 6) + (0x3F & static_cast<unsigned char>(text[at++]));
  }
  if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  return c;
}

// The text of a value up to its first NUL, as SQLite's C-string functions
// see it; false for NULL.
bool CText(sqlite3_value* value, std::string_view& text) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (bytes == nullptr) return false;
  text = std::string_view(bytes, static_cast<size_t>(sqlite3_value_bytes(value)));
  text = text.substr(0, text.find('\0'));
  return true;
}

// The characters to trim. Where two could match at one place (only
// malformed text allows it), the one listed first wins, as in SQLite.
class TrimSet {
 public:
  explicit TrimSet(std::string_view chars) {
    single_.fill(kNone);
    for (size_t at = 0, place = 0; at < chars.size(); ++place) {
      const size_t length = CharLength(chars, at);
      if (length == 1) {
        size_t& first = single_[static_cast<unsigned char>(chars[at])];
        first = std::min(first, place);
      } else {
        places_.emplace(chars.substr(at, length), place);
        if (std::find(lengths_.begin(), lengths_.end(), length) == lengths_.end()) lengths_.push_back(length);
      }
      at += length;
    }
  }

  // Bytes of the set character that `text` starts (ends) with; 0 for none.
  size_t AtStart(std::string_view text) const { return Match(text, false); }
  size_t AtEnd(std::string_view text) const { return Match(text, true); }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  size_t Match(std::string_view text, bool atEnd) const {
    if (text.empty()) return 0;
    size_t bestPlace = single_[static_cast<unsigned char>(atEnd ? text.back() : text.front())];
    size_t best = bestPlace == kNone ? 0 : 1;
    for (size_t length : lengths_) {
      if (length > text.size()) continue;
      const auto found = places_.find(atEnd ? text.substr(text.size() - length) : text.substr(0, length));
      if (found != places_.end() && found->second < bestPlace) {
        best = length;
        bestPlace = found->second;
      }
    }
    return best;
  }

  std::array<size_t, 256> single_;  // place of each one-byte character, kNone when absent
  std::unordered_map<std::string_view, size_t> places_;
  std::vector<size_t> lengths_;
};

void Trim(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (bytes == nullptr) return;  // NULL in, NULL out
  std::string_view text(bytes, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  std::string_view chars = " ";
  if (argc == 2 && !CText(argv[1], chars)) return;
  const TrimSet set(chars);
  const int side = *static_cast<const int*>(sqlite3_user_data(context));
  if (side & kLeft) {
    while (const size_t length = set.AtStart(text)) text.remove_prefix(length);
  }
  if (side & kRight) {
    while (const size_t length = set.AtEnd(text)) text.remove_suffix(length);
  }
  sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// One element of a LIKE pattern.
struct PatternItem {
  enum Kind : uint8_t { Char, AnyOne, AnyRun } kind;
  uint32_t c;
};

bool SameChar(uint32_t a, uint32_t b) {
  if (a == b) return true;
  if (a >= 0x80 || b >= 0x80) return false;
  const auto lower = [](uint32_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
  return lower(a) == lower(b);
}

// The match of `pattern` against `text`: "%" any run of characters, "_"
// exactly one, ASCII letters alike in either case. Greedy, going back to
// the last "%" on a mismatch. Null (as for an interrupt) when the budget
// ran out first.
enum class LikeResult { Match, NoMatch, Stopped };

LikeResult Match(const std::vector<PatternItem>& pattern, const std::vector<uint32_t>& text) {
  StatementBudget* budget = StatementBudget::Current();
  size_t p = 0, t = 0;
  size_t runAt = SIZE_MAX, runText = 0;
  uint64_t steps = 0;
  while (t < text.size()) {
    if (++steps % kStepsPerBudgetLook == 0 && budget != nullptr && budget->Exhausted()) return LikeResult::Stopped;
    if (p < pattern.size() && pattern[p].kind == PatternItem::AnyRun) {
      runAt = p++;
      runText = t;
    } else if (p < pattern.size() &&
               (pattern[p].kind == PatternItem::AnyOne || SameChar(pattern[p].c, text[t]))) {
      ++p;
      ++t;
    } else if (runAt != SIZE_MAX) {
      p = runAt + 1;
      t = ++runText;
    } else {
      return LikeResult::NoMatch;
    }
  }
  while (p < pattern.size() && pattern[p].kind == PatternItem::AnyRun) ++p;
  return p == pattern.size() ? LikeResult::Match : LikeResult::NoMatch;
}

std::vector<uint32_t> Decode(std::string_view text) {
  std::vector<uint32_t> chars;
  chars.reserve(text.size());
  for (size_t at = 0; at < text.size();) chars.push_back(ReadChar(text, at));
  return chars;
}

void Like(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::string_view pattern, text;
  const bool hasPattern = CText(argv[0], pattern);
  const bool hasText = CText(argv[1], text);
  sqlite3* db = sqlite3_context_db_handle(context);
  if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  // 0: none (no character of a C string is NUL). An escape of "%" or "_"
  // takes that character's wildcard meaning away.
  uint32_t escape = 0;
  if (argc == 3) {
    std::string_view escapeText;
    if (!CText(argv[2], escapeText)) return;
    if (escapeText.empty() || CharLength(escapeText, 0) != escapeText.size()) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
    size_t at = 0;
    escape = ReadChar(escapeText, at);
  }
  if (!hasPattern || !hasText) return;
  std::vector<PatternItem> items;
  const std::vector<uint32_t> chars = Decode(pattern);
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t c = chars[i];
    if (c == escape) {
      if (++i == chars.size()) {  // a pattern ending in the escape matches nothing
        sqlite3_result_int(context, 0);
        return;
      }
      items.push_back({PatternItem::Char, chars[i]});
    } else if (c == '%') {
      items.push_back({PatternItem::AnyRun, 0});
    } else if (c == '_') {
      items.push_back({PatternItem::AnyOne, 0});
    } else {
      items.push_back({PatternItem::Char, c});
    }
  }
  switch (Match(items, Decode(text))) {
    case LikeResult::Match: sqlite3_result_int(context, 1); break;
    case LikeResult::NoMatch: sqlite3_result_int(context, 0); break;
    case LikeResult::Stopped: sqlite3_result_error_code(context, SQLITE_INTERRUPT); break;
  }
}

}  // namespace

bool RegisterBoundedFunctions(sqlite3* db) {
  static const int kSides[] = {kLeft, kRight, kBoth};
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Registration {
    const char* name;
    int arguments;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
    const int* side;
  };
  const Registration registrations[] = {
      {"ltrim", 1, Trim, &kSides[0]}, {"ltrim", 2, Trim, &kSides[0]}, {"rtrim", 1, Trim, &kSides[1]},
      {"rtrim", 2, Trim, &kSides[1]}, {"trim", 1, Trim, &kSides[2]},  {"trim", 2, Trim, &kSides[2]},
      {"like", 2, Like, nullptr},     {"like", 3, Like, nullptr},
  };
  for (const Registration& r : registrations) {
    if (sqlite3_create_function_v2(db, r.name, r.arguments, kFlags, const_cast<int*>(r.side), r.function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return true;
}

}  // namespace movara::server::sqlite
