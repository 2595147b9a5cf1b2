#include "server/shapes/Lexer.h"

#include <array>

namespace movara::server::shapes {

namespace {

bool Blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool Letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Bytes of UTF-8 characters past ASCII count as letters of names, as both
// engines take them.
bool NameStart(unsigned char c) { return Letter(c) || c == '_' || c >= 0x80; }
bool NamePart(unsigned char c) { return NameStart(c) || Digit(c); }
// The characters PostgreSQL builds operators of.
bool OperatorChar(unsigned char c) {
  constexpr std::string_view kChars = "+-*/<>=~!@#%^&|`?";
  return kChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// The operators of expressions both engines read alike (SQLite's "==" and
// PostgreSQL's "::" are marked as theirs).
constexpr std::array<std::string_view, 18> kOperators = {
    "=", "<>", "!=", "<", "<=", ">", ">=", "||", "+", "-", "*", "/", "%", "&", "|", "~", "<<", ">>"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What the outline of a statement counts: its queries and the items of its
// FROM clauses, each parenthesis level with a state of its own.
class Outline {
 public:
  explicit Outline(const Caps& caps) : caps_(caps) { levels_.push_back({}); }

  // False with the reason once a cap is passed.
  bool See(const Token& token, std::string& why) {
    Level& level = levels_.back();
    if (level.expectReference) {
      level.expectReference = false;
      if (++tables_ > caps_.tableReferences) {
        why = "SQL语句读取的表超过" + std::to_string(caps_.tableReferences) + "个的上限";
        return false;
      }
    }
    if (token.kind == Token::Kind::Symbol) {
      if (IsSymbol(token, "(")) {
        levels_.push_back({});
      } else if (IsSymbol(token, ")")) {
        if (levels_.size() > 1) levels_.pop_back();
      } else if (IsSymbol(token, ",") && level.inFrom) {
        level.expectReference = true;
      }
      return true;
    }
    if (token.kind != Token::Kind::Word) return true;
    if (IsWord(token, "SELECT") || IsWord(token, "VALUES") || IsWord(token, "TABLE")) {
      if (++selects_ > caps_.selects) {
        why = "SQL语句的查询(SELECT)超过" + std::to_string(caps_.selects) + "个的上限";
        return false;
      }
      level.inFrom = false;
      // TABLE name reads a table as FROM does.
      level.expectReference = IsWord(token, "TABLE");
    } else if (IsWord(token, "FROM")) {
      level.inFrom = level.expectReference = true;
    } else if (IsWord(token, "JOIN")) {
      level.expectReference = level.inFrom;
    } else if (IsWord(token, "WHERE") || IsWord(token, "GROUP") || IsWord(token, "HAVING") ||
               IsWord(token, "ORDER") || IsWord(token, "LIMIT") || IsWord(token, "WINDOW") ||
               IsWord(token, "UNION") || IsWord(token, "INTERSECT") || IsWord(token, "EXCEPT")) {
      level.inFrom = false;
    }
    return true;
  }

 private:
  struct Level {
    bool inFrom = false;
    bool expectReference = false;
  };
  const Caps& caps_;
  std::vector<Level> levels_;
  size_t selects_ = 0;
  size_t tables_ = 0;
};

class Reader {
 public:
  Reader(std::string_view sql, const Caps& caps, std::vector<Token>& tokens)
      : sql_(sql), caps_(caps), tokens_(tokens), outline_(caps) {}

  bool Run(std::string& why) {
    if (sql_.size() > caps_.bytes) {
      why = "SQL语句超过" + std::to_string(caps_.bytes) + "字节的上限";
      return false;
    }
    if (sql_.find('\0') != std::string_view::npos) {
      why = "SQL语句中有NUL字符";
      return false;
    }
    while (pos_ < sql_.size()) {
      const size_t start = pos_;
      Token token{Token::Kind::Symbol, {}, Dialect::Both};
      if (!Next(token, why)) return false;
      if (pos_ == start) ++pos_;  // never stalls
      if (token.text.empty()) continue;  // a blank or a comment
      if (!Add(token, why)) return false;
    }
    return true;
  }

 private:
  unsigned char At(size_t offset) const {
    return pos_ + offset < sql_.size() ? static_cast<unsigned char>(sql_[pos_ + offset]) : 0;
  }

  std::string_view From(size_t start) const { return sql_.substr(start, pos_ - start); }

  bool Add(const Token& token, std::string& why) {
    if (tokens_.size() >= caps_.tokens) {
      why = "SQL语句超过" + std::to_string(caps_.tokens) + "个词的上限";
      return false;
    }
    if (IsSymbol(token, "(") && ++depth_ > caps_.depth) {
      why = "SQL语句的括号嵌套超过" + std::to_string(caps_.depth) + "层的上限";
      return false;
    }
    if (IsSymbol(token, ")")) {
      if (depth_ == 0) {
        why = "SQL语句的括号不配对";
        return false;
      }
      --depth_;
    }
    tokens_.push_back(token);
    return outline_.See(token, why);
  }

  // One lexeme from pos_; a blank or a comment leaves `token` empty.
  bool Next(Token& token, std::string& why) {
    const size_t start = pos_;
    const unsigned char c = At(0);
    const unsigned char next = At(1);
    if (Blank(c)) {
      ++pos_;
      return true;
    }
    if (c == '-' && next == '-') {
      const size_t end = sql_.find('\n', pos_);
      pos_ = end == std::string_view::npos ? sql_.size() : end;
      return true;
    }
    if (c == '/' && next == '*') return BlockComment(why);
    if (c == '\'') return Quoted(start, '\'', Token::Kind::Text, token, why);
    if (c == '"') return Quoted(start, '"', Token::Kind::QuotedName, token, why);
    if (NameStart(c)) return Word(start, token, why);
    if (Digit(c) || (c == '.' && Digit(next))) return Number(start, token);
    if (c == '$') return Dollar(start, token, why);
    if (c == '[') return Bracketed(start, token, why);
    if (c == '`') {
      if (!Quoted(start, '`', Token::Kind::QuotedName, token, why)) return false;
      token.dialect = Dialect::SqliteOnly;
      return true;
    }
    if (c == '?' || c == '@' || (c == ':' && next != ':')) {
      // Parameters: a client sends literals, never parameters.
      ++pos_;
      while (NamePart(At(0))) ++pos_;
      token = {Token::Kind::Symbol, From(start), Dialect::Foreign};
      return true;
    }
    if (c == ':') {
      pos_ += 2;
      token = {Token::Kind::Symbol, From(start), Dialect::PostgresOnly};
      return true;
    }
    if (c == '(' || c == ')' || c == ',' || c == '.' || c == ';') {
      ++pos_;
      token = {Token::Kind::Symbol, From(start), Dialect::Both};
      return true;
    }
    if (OperatorChar(c)) return Operator(start, token);
    ++pos_;
    token = {Token::Kind::Symbol, From(start), Dialect::Foreign};
    return true;
  }

  // "/*" to "*/"; a "/*" inside is refused, as PostgreSQL nests comments
  // and SQLite does not. An end of text closes the comment.
  bool BlockComment(std::string& why) {
    pos_ += 2;
    while (pos_ < sql_.size()) {
      if (At(0) == '*' && At(1) == '/') {
        pos_ += 2;
        return true;
      }
      if (At(0) == '/' && At(1) == '*') {
        why = "SQL语句的注释中不能再有注释(/*)";
        return false;
      }
      ++pos_;
    }
    return true;
  }

  // From the opening quote at pos_ to past the closing one, a doubled
  // quote standing for itself.
  bool Quoted(size_t start, char quote, Token::Kind kind, Token& token, std::string& why) {
    ++pos_;
    while (pos_ < sql_.size()) {
      if (sql_[pos_] != quote) {
        ++pos_;
      } else if (At(1) == static_cast<unsigned char>(quote)) {
        pos_ += 2;
      } else {
        ++pos_;
        token = {kind, From(start), Dialect::Both};
        return true;
      }
    }
    why = kind == Token::Kind::Text ? "SQL语句中的字符串没有结束" : "SQL语句中带引号的名字没有结束";
    return false;
  }

  // PostgreSQL's E'...': a backslash escapes the next character.
  bool EscapedText(size_t start, Token& token, std::string& why) {
    ++pos_;
    while (pos_ < sql_.size()) {
      const char c = sql_[pos_];
      if (c == '\\') {
        pos_ += 2;
      } else if (c == '\'' && At(1) == '\'') {
        pos_ += 2;
      } else if (c == '\'') {
        ++pos_;
        token = {Token::Kind::Text, From(start), Dialect::PostgresOnly};
        return true;
      } else {
        ++pos_;
      }
    }
    why = "SQL语句中的字符串没有结束";
    return false;
  }

  bool Word(size_t start, Token& token, std::string& why) {
    while (NamePart(At(0))) ++pos_;
    const std::string_view word = From(start);
    const char letter = word.size() == 1 ? Upper(word[0]) : '\0';
    const unsigned char after = At(0);
    if (letter == 'E' && after == '\'') return EscapedText(start, token, why);
    const bool prefixed = (after == '\'' && (letter == 'B' || letter == 'X' || letter == 'N')) ||
                          (letter == 'U' && after == '&' && (At(1) == '\'' || At(1) == '"'));
    if (prefixed) {
      // X'..', B'..', N'..', U&'..', U&"..": one engine reads these
      // otherwise than the other, or not at all.
      if (after == '&') ++pos_;
      const auto quote = static_cast<char>(At(0));
      if (!Quoted(pos_, quote, Token::Kind::Text, token, why)) return false;
      token = {Token::Kind::Text, From(start), Dialect::Foreign};
      return true;
    }
    if (after == '$') {
      // PostgreSQL takes "$" into a name; SQLite may read a parameter.
      while (NamePart(At(0)) || At(0) == '$') ++pos_;
      token = {Token::Kind::Word, From(start), Dialect::Foreign};
      return true;
    }
    token = {Token::Kind::Word, word, Dialect::Both};
    return true;
  }

  void Digits() {
    while (Digit(At(0))) ++pos_;
  }

  // Digits, a fraction, an exponent. A letter right after (0x1F, 1e, 12ab)
  // is read differently by the two engines, or is no number at all.
  bool Number(size_t start, Token& token) {
    Digits();
    if (At(0) == '.' && At(1) != '.') {
      ++pos_;
      Digits();
    }
    if ((At(0) == 'e' || At(0) == 'E') && (Digit(At(1)) || ((At(1) == '+' || At(1) == '-') && Digit(At(2))))) {
      pos_ += 2;
      Digits();
    }
    Dialect dialect = Dialect::Both;
    if (NamePart(At(0)) || At(0) == '$') {
      while (NamePart(At(0)) || At(0) == '$') ++pos_;
      dialect = Dialect::Foreign;
    }
    token = {Token::Kind::Number, From(start), dialect};
    return true;
  }

  // $tag$...$tag$ (PostgreSQL); anything else with "$" is a parameter.
  bool Dollar(size_t start, Token& token, std::string& why) {
    size_t end = pos_ + 1;
    if (end < sql_.size() && NameStart(static_cast<unsigned char>(sql_[end])) && !Digit(At(1))) {
      while (end < sql_.size() && NamePart(static_cast<unsigned char>(sql_[end]))) ++end;
    }
    if (end < sql_.size() && sql_[end] == '$') {
      const std::string_view tag = sql_.substr(pos_, end - pos_ + 1);
      const size_t close = sql_.find(tag, end + 1);
      if (close == std::string_view::npos) {
        why = "SQL语句中的字符串没有结束";
        return false;
      }
      pos_ = close + tag.size();
      token = {Token::Kind::Text, From(start), Dialect::PostgresOnly};
      return true;
    }
    ++pos_;
    while (NamePart(At(0))) ++pos_;
    token = {Token::Kind::Symbol, From(start), Dialect::Foreign};
    return true;
  }

  // SQLite's [name]; in PostgreSQL "[" subscripts an array.
  bool Bracketed(size_t start, Token& token, std::string& why) {
    const size_t close = sql_.find(']', pos_);
    if (close == std::string_view::npos) {
      why = "SQL语句中带引号的名字没有结束";
      return false;
    }
    pos_ = close + 1;
    token = {Token::Kind::QuotedName, From(start), Dialect::SqliteOnly};
    return true;
  }

  // PostgreSQL reads the longest run of operator characters (up to a
  // comment) as one operator, but for a "+" or "-" at its end when it
  // holds none of ~!@#%^&|`?; SQLite knows a fixed few.
  bool Operator(size_t start, Token& token) {
    size_t end = pos_;
    bool special = false;
    while (end < sql_.size() && OperatorChar(static_cast<unsigned char>(sql_[end]))) {
      if (end > pos_ && (sql_.substr(end, 2) == "--" || sql_.substr(end, 2) == "/*")) break;
      special = special || std::string_view("~!@#%^&|`?").find(sql_[end]) != std::string_view::npos;
      ++end;
    }
    while (end - pos_ > 1 && !special && (sql_[end - 1] == '+' || sql_[end - 1] == '-')) --end;
    pos_ = end;
    const std::string_view text = From(start);
    Dialect dialect = Dialect::Foreign;
    for (std::string_view known : kOperators) {
      if (text == known) dialect = Dialect::Both;
    }
    if (text == "==") dialect = Dialect::SqliteOnly;
    token = {Token::Kind::Symbol, text, dialect};
    return true;
  }

  std::string_view sql_;
  const Caps& caps_;
  std::vector<Token>& tokens_;
  Outline outline_;
  size_t pos_ = 0;
  size_t depth_ = 0;
};

}  // namespace

bool Lex(std::string_view sql, const Caps& caps, std::vector<Token>& tokens, std::string& why) {
  tokens.clear();
  return Reader(sql, caps, tokens).Run(why);
}

bool IsWord(const Token& token, std::string_view upper) {
  if (token.kind != Token::Kind::Word || token.text.size() != upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    if (Upper(token.text[i]) != upper[i]) return false;
  }
  return true;
}

bool IsSymbol(const Token& token, std::string_view symbol) {
  return token.kind == Token::Kind::Symbol && token.text == symbol;
}

}  // namespace movara::server::shapes
