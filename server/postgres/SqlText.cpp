/*
 * Cuts SQL text into tokens and answers questions about a statement from them, so that a "?" or
 * ";" inside a literal, quoted name or comment is not mistaken for syntax. The Lexer makes one
 * pass; the functions after it walk its tokens forwards or backwards. Tokens are views into the
 * given text: positions are found by subtracting pointers, and the text must outlive the tokens,
 * those kept by WrittenNames included.
 */
#include "server/postgres/SqlText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace movara::server::postgres {

namespace {

bool NameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool NamePart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Each call of Next moves pos_ past one item and returns its kind; Run cuts the token out between
// the old and the new position.
class Lexer {
 public:
  explicit Lexer(std::string_view sql) : sql_(sql) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    while (pos_ < sql_.size()) {
      const size_t start = pos_;
      const Token::Kind kind = Next();
      if (pos_ > start && kind != kSkipped) tokens.push_back({kind, sql_.substr(start, pos_ - start)});
    }
    return tokens;
  }

 private:
  // A value outside the enumerators, so that blanks and comments cannot be confused with a real
  // kind.
  static constexpr auto kSkipped = static_cast<Token::Kind>(-1);

  // Past the end this gives '\0', which matches no test in Next, so looking ahead needs no bounds
  // check.
  char At(size_t offset) const { return pos_ + offset < sql_.size() ? sql_[pos_ + offset] : '\0'; }

  // The order of the tests matters: literal prefixes come before names, or E'a' would be read as
  // the name E and a plain literal with other escape rules.
  Token::Kind Next() {
    // Unsigned, because the character functions take no negative values and bytes from 0x80 up
    // must count as parts of names.
    const auto c = static_cast<unsigned char>(At(0));
    const char next = At(1);
    if (std::isspace(c)) return ++pos_, kSkipped;
    if (c == '-' && next == '-') {
      const size_t end = sql_.find('\n', pos_);
      pos_ = end == std::string_view::npos ? sql_.size() : end;
      return kSkipped;
    }
    if (c == '/' && next == '*') return BlockComment(), kSkipped;
    if (c == '\'') return Quoted('\'', false), Token::Kind::Literal;
    if ((c == 'E' || c == 'e') && next == '\'') return ++pos_, Quoted('\'', true), Token::Kind::Literal;
    if ((c == 'B' || c == 'b' || c == 'X' || c == 'x' || c == 'N' || c == 'n') && next == '\'') {
      return ++pos_, Quoted('\'', false), Token::Kind::Literal;
    }
    if ((c == 'U' || c == 'u') && next == '&' && (At(2) == '\'' || At(2) == '"')) {
      const bool literal = At(2) == '\'';
      pos_ += 2;
      Quoted(At(0), false);
      return literal ? Token::Kind::Literal : Token::Kind::QuotedName;
    }
    if (c == '"') return Quoted('"', false), Token::Kind::QuotedName;
    // A tag cannot start with a digit, so $1 is settled as a parameter before dollar quoting is
    // tried.
    if (c == '$' && Digit(next)) return ++pos_, Digits(), Token::Kind::Parameter;
    if (c == '$' && DollarQuoted()) return Token::Kind::Literal;
    if (c == '?') return ++pos_, Digits(), Token::Kind::Parameter;
    if (Digit(c) || (c == '.' && Digit(next))) return Number(), Token::Kind::Number;
    // A '$' within a name belongs to it, so a$b$ is one name and opens no dollar quote.
    if (NameStart(c)) {
      while (pos_ < sql_.size() && NamePart(static_cast<unsigned char>(sql_[pos_]))) ++pos_;
      return Token::Kind::Name;
    }
    // Symbols are one character each: <> gives two tokens.
    ++pos_;
    return Token::Kind::Symbol;
  }

  void Digits() {
    while (Digit(static_cast<unsigned char>(At(0)))) ++pos_;
  }

  void Number() {
    Digits();
    // A dot followed by another is left alone, so 1..5 starts with the number 1, while 1.5 is a
    // single token.
    if (At(0) == '.' && At(1) != '.') {
      ++pos_;
      Digits();
    }
    // An exponent needs a digit: 1e-3 is one number, but 1e is the number 1 followed by the name
    // e.
    if ((At(0) == 'e' || At(0) == 'E') && (Digit(At(1)) || ((At(1) == '+' || At(1) == '-') && Digit(At(2))))) {
      pos_ += 2;
      Digits();
    }
  }

  // From the opening quote at pos_ to past the closing one; a doubled
  // quote stands for itself, and with `backslashes` a backslash escapes
  // the next character.
  void Quoted(char quote, bool backslashes) {
    ++pos_;
    while (pos_ < sql_.size()) {
      const char c = sql_[pos_];
      if (backslashes && c == '\\') {
        // A backslash at the very end takes pos_ one past the text; the assignment after the loop
        // brings it back.
        pos_ += 2;
      } else if (c == quote && At(1) == quote) {
        pos_ += 2;
      } else if (c == quote) {
        ++pos_;
        return;
      } else {
        ++pos_;
      }
    }
    pos_ = sql_.size();
  }

  void BlockComment() {
    int depth = 0;
    while (pos_ < sql_.size()) {
      if (At(0) == '/' && At(1) == '*') {
        ++depth;
        pos_ += 2;
      } else if (At(0) == '*' && At(1) == '/') {
        pos_ += 2;
        if (--depth == 0) return;
      } else {
        ++pos_;
      }
    }
  }

  // $tag$ ... $tag$ (the tag may be empty); false, moving nothing, when
  // pos_ starts no such opening.
  bool DollarQuoted() {
    size_t end = pos_ + 1;
    if (end < sql_.size() && NameStart(static_cast<unsigned char>(sql_[end]))) {
      while (end < sql_.size() && NamePart(static_cast<unsigned char>(sql_[end])) && sql_[end] != '$') ++end;
    }
    if (end >= sql_.size() || sql_[end] != '$') return false;
    // The tag keeps both dollar signs, so $a$ is closed by neither $$ nor $b$.
    const std::string_view tag = sql_.substr(pos_, end - pos_ + 1);
    const size_t close = sql_.find(tag, end + 1);
    pos_ = close == std::string_view::npos ? sql_.size() : close + tag.size();
    return true;
  }

  std::string_view sql_;
  size_t pos_ = 0;
};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay intact.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string Capitals(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The name a quoted-name token stands for.
std::string Unquoted(std::string_view quoted) {
  // Drops the U& prefix; Unicode escapes inside the name are not decoded.
  if (quoted.size() >= 2 && (quoted[0] == 'U' || quoted[0] == 'u')) quoted.remove_prefix(2);
  if (quoted.size() < 2) return {};
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string name;
  for (size_t i = 0; i < quoted.size(); ++i) {
    name += quoted[i];
    // Of a doubled quote one is kept: "a""b" gives a"b.
    if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
  }
  return name;
}

// `word` must be given in capitals; a quoted name never matches.
bool IsWord(const Token& token, std::string_view word) {
  return token.kind == Token::Kind::Name && Capitals(token.text) == word;
}

bool IsSymbol(const Token& token, char symbol) {
  return token.kind == Token::Kind::Symbol && token.text.size() == 1 && token.text[0] == symbol;
}

}  // namespace

std::vector<Token> Tokens(std::string_view sql) { return Lexer(sql).Run(); }

// For "a = ? AND b = ?3 AND c = ?" the numbers are 1, 3 and 4, and `count` ends at 4. Parameters
// already written as $N are copied unchanged and not counted.
std::string NumberedParameters(std::string_view sql, int& count) {
  std::string text;
  size_t copied = 0;
  count = 0;
  for (const Token& token : Tokens(sql)) {
    if (token.kind != Token::Kind::Parameter || token.text[0] != '?') continue;
    int number = count + 1;
    // A number too large for int leaves `number` at count + 1, as for a bare "?".
    if (token.text.size() > 1) std::from_chars(token.text.data() + 1, token.text.data() + token.text.size(), number);
    count = std::max(count, number);
    const size_t at = static_cast<size_t>(token.text.data() - sql.data());
    text.append(sql.substr(copied, at - copied));
    text += '$' + std::to_string(number);
    copied = at + token.text.size();
  }
  text.append(sql.substr(copied));
  return text;
}

std::string_view WithoutTrailer(std::string_view sql) {
  const std::vector<Token> tokens = Tokens(sql);
  // Comments are no tokens, so going back over semicolons is enough: "SELECT 1; -- x" gives
  // "SELECT 1". Semicolons between statements stay.
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    if (!IsSymbol(*token, ';')) {
      return sql.substr(0, static_cast<size_t>(token->text.data() + token->text.size() - sql.data()));
    }
  }
  return sql.substr(0, 0);
}

std::string LeadingWord(std::string_view sql) {
  for (const Token& token : Tokens(sql)) {
    if (IsSymbol(token, '(')) continue;
    return token.kind == Token::Kind::Name ? Capitals(token.text) : std::string();
  }
  return {};
}

WrittenNames::WrittenNames(std::string_view sql) : tokens_(Tokens(sql)) {}

std::string WrittenNames::Spelling(std::string_view reported) const {
  // PostgreSQL folds unquoted names, so a capital in the reported name shows that it was quoted
  // and is already exact.
  const bool quoted = std::any_of(reported.begin(), reported.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (quoted) return std::string(reported);
  const auto writes = [&](const Token& token) {
    return (token.kind == Token::Kind::Name && Folded(token.text) == reported) ||
           (token.kind == Token::Kind::QuotedName && Unquoted(token.text) == reported);
  };
  const auto spelled = [](const Token& token) {
    return token.kind == Token::Kind::QuotedName ? Unquoted(token.text) : std::string(token.text);
  };
  // The alias goes first because the same name may stand earlier in another case: for "SELECT
  // t.total AS Total" the reported total gives Total.
  for (size_t i = 1; i < tokens_.size(); ++i) {
    if (IsWord(tokens_[i - 1], "AS") && writes(tokens_[i])) return spelled(tokens_[i]);
  }
  const Token* called = nullptr;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (!writes(tokens_[i])) continue;
    const bool call = i + 1 < tokens_.size() && IsSymbol(tokens_[i + 1], '(') && tokens_[i].kind == Token::Kind::Name;
    if (!call) return spelled(tokens_[i]);
    // A call is only remembered, since a plain use further on takes precedence; with none, "SELECT
    // Count(*)" gives "Count()".
    if (called == nullptr) called = &tokens_[i];
  }
  if (called != nullptr) return std::string(called->text) + "()";
  return Capitals(reported);
}

}  // namespace movara::server::postgres
