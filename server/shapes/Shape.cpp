/*
 * Splits a lexed statement into a canonical text with slots and the literals that fill them.
 * ShapeOf runs Lex and hands the tokens to Reduce, which refuses what is not one plain statement,
 * then turns each token into a part or a slot. Slots index into the shape's literals and parts
 * index into its slots, so the three lists grow in step. Join then spaces the parts and leaves the
 * writing of slots to a callback: WritePlaceholder gives the shape's own text, and Render takes
 * any other writer over the same parts.
 */
#include "server/shapes/Shape.h"

#include "server/Codes.h"
#include "server/shapes/Keywords.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>

namespace movara::server::shapes {

namespace {



// Takes Text and Number tokens only. A number is Integer only when all of it parses as an int64_t:
// 42 is, while 1.0, 1e3 and 9223372036854775808 come out Real. Stripping one character at each end
// of a text relies on Reduce having refused E'...' and $tag$ forms first.
Literal LiteralOf(const Token& token) {
  if (token.kind == Token::Kind::Number) {
    int64_t value = 0;
    const char* end = token.text.data() + token.text.size();
    const auto [at, ec] = std::from_chars(token.text.data(), end, value);
    const bool integer = ec == std::errc() && at == end;
    return {integer ? Literal::Kind::Integer : Literal::Kind::Real, std::string(token.text)};
  }
  std::string value;
  const std::string_view quoted = token.text.substr(1, token.text.size() - 2);
  for (size_t i = 0; i < quoted.size(); ++i) {
    value += quoted[i];
    // Skips the second quote of a doubled pair, so 'it''s' gives it's.
    if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'') ++i;
  }
  return {Literal::Kind::Text, std::move(value)};
}

// Where a condition starts: a list after a column there compares that
// column alone (so that an engine may write the list as one array).
bool StartsCondition(const Token& token) {
  // In "WHERE a + b IN (1, 2)" the token before b is "+", so the list belongs to a sum and its
  // numbers become separate slots.
  return IsSymbol(token, "(") || IsWord(token, "WHERE") || IsWord(token, "AND") || IsWord(token, "OR") ||
         IsWord(token, "NOT") || IsWord(token, "ON") || IsWord(token, "HAVING");
}

// The literals of "( literal, ... )" starting at `open`, all texts or all
// numbers; false when it holds anything else. `close` is the ")".
bool LiteralList(const std::vector<Token>& tokens, size_t open, size_t& close, Literal::Kind& of) {
  if (open >= tokens.size() || !IsSymbol(tokens[open], "(")) return false;
  size_t i = open + 1;
  bool texts = false, numbers = false;
  of = Literal::Kind::Integer;
  // Steps from literal to literal over the commas. "IN ()" fails at once, and so does "IN (-1)",
  // as the sign is a token of its own.
  for (;; i += 2) {
    if (i >= tokens.size() || !IsLiteral(tokens[i])) return false;
    if (tokens[i].kind == Token::Kind::Text) {
      texts = true;
    } else {
      numbers = true;
      if (LiteralOf(tokens[i]).kind == Literal::Kind::Real) of = Literal::Kind::Real;
    }
    if (i + 1 < tokens.size() && IsSymbol(tokens[i + 1], ")")) break;
    if (i + 1 >= tokens.size() || !IsSymbol(tokens[i + 1], ",")) return false;
  }
  if (texts && numbers) return false;
  if (texts) of = Literal::Kind::Text;
  close = i + 1;
  return true;
}

// A column just before `end` (exclusive): "name" or "name.name", with a
// condition starting before it.
bool ColumnBefore(const std::vector<Token>& tokens, size_t end) {
  if (end == 0 || !IsName(tokens[end - 1])) return false;
  size_t start = end - 1;
  // Steps over one qualifier only: for "x.y.z" the token before y is a dot, which starts no
  // condition, so the answer is false.
  if (start >= 2 && IsSymbol(tokens[start - 1], ".") && IsName(tokens[start - 2])) start -= 2;
  return start > 0 && StartsCondition(tokens[start - 1]);
}

}  // namespace

// Integer and Real share "#", so "a = 1" and "a = 1.5" have the same text; the difference stays in
// the slot's kind.
void WritePlaceholder(std::string& text, const Slot& slot) {
  const char* mark = slot.of == Literal::Kind::Text ? "?" : "#";
  if (slot.kind == Slot::Kind::Value) {
    text += mark;
    return;
  }
  text += slot.negated ? "NOT IN (" : "IN (";
  text += mark;
  text += "*)";
}

std::string Shape::Join(const SlotWriter& write) const {
  std::string text;
  const Part* previous = nullptr;
  for (const Part& part : parts_) {
    // A parenthesis is tight after a Name part but not after a Word, which gives "f(x)" but "AND
    // (x".
    const bool tight = previous == nullptr || previous->spacing == Part::Spacing::Open ||
                       previous->spacing == Part::Spacing::Dot || part.spacing == Part::Spacing::Close ||
                       part.spacing == Part::Spacing::Comma || part.spacing == Part::Spacing::Dot ||
                       (part.spacing == Part::Spacing::Open && previous->spacing == Part::Spacing::Name);
    if (!tight) text += ' ';
    if (part.slot >= 0) {
      write(text, slots_[static_cast<size_t>(part.slot)]);
    } else {
      text += part.text;
    }
    previous = &part;
  }
  return text;
}

std::string Shape::Render(const SlotWriter& write) const { return Join(write); }

// The shape is emptied first, so a refusal here leaves no parts of an earlier statement in it.
bool Reduce(std::vector<Token> tokens, Shape& shape, Refusal& refusal) {
  shape = Shape();
  size_t end = tokens.size();
  while (end > 0 && IsSymbol(tokens[end - 1], ";")) --end;
  tokens.resize(end);
  if (tokens.empty()) {
    refusal = {kCodeNoStatement, "没有SQL语句"};
    return false;
  }
  for (const Token& token : tokens) {
    if (IsSymbol(token, ";")) {
      refusal = {kCodeSecondStatement, "只允许一条SQL语句,第一条语句之后还有内容"};
      return false;
    }
    if (token.dialect != Dialect::Both) {
      refusal = {kCodeStatementInvalid, "SQL语句中有不被接受的写法(参数、特殊引号或运算符)"};
      return false;
    }
  }
  using Spacing = Shape::Part::Spacing;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // [NOT] IN (literal, ...) after a column: one slot.
    const bool negated = IsWord(token, "NOT") && i + 1 < tokens.size() && IsWord(tokens[i + 1], "IN");
    const size_t in = negated ? i + 1 : i;
    size_t close = 0;
    Literal::Kind of;
    // LiteralList sets `close` and `of` before it returns true, so both are read only after this
    // test has passed. ColumnBefore gets the index of NOT when there is one, as the column stands
    // before that.
    if (IsWord(tokens[in], "IN") && ColumnBefore(tokens, i) && LiteralList(tokens, in + 1, close, of)) {
      // "WHERE a NOT IN (1, 2.5) AND b = 'x'" gives a negated Real list with first 0 and count 2,
      // then a Text value with first 2, and the text "WHERE a NOT IN (#*) AND b = ?".
      Slot slot{Slot::Kind::List, of, shape.literals_.size(), 0, negated};
      for (size_t at = in + 2; at < close; at += 2) {
        shape.literals_.push_back(LiteralOf(tokens[at]));
        // One Real makes the whole list Real, so the 1 in (1, 2.5) is marked Real too, its value
        // still written "1".
        if (of == Literal::Kind::Real) shape.literals_.back().kind = Literal::Kind::Real;
        ++slot.count;
      }
      shape.parts_.push_back({{}, Spacing::Slot, static_cast<int>(shape.slots_.size())});
      shape.slots_.push_back(slot);
      // The loop's own increment then moves past the ")".
      i = close;
      continue;
    }
    if (IsLiteral(token)) {
      const Literal literal = LiteralOf(token);
      shape.parts_.push_back({{}, Spacing::Slot, static_cast<int>(shape.slots_.size())});
      shape.slots_.push_back({Slot::Kind::Value, literal.kind, shape.literals_.size(), 1, false});
      shape.literals_.push_back(literal);
      continue;
    }
    Spacing spacing = Spacing::Word;
    std::string text(token.text);
    if (IsSymbol(token, "(")) {
      spacing = Spacing::Open;
    } else if (IsSymbol(token, ")")) {
      spacing = Spacing::Close;
    } else if (IsSymbol(token, ",")) {
      spacing = Spacing::Comma;
    } else if (IsSymbol(token, ".")) {
      spacing = Spacing::Dot;
    } else if (IsName(token)) {
      spacing = Spacing::Name;
    } else if (token.kind == Token::Kind::Word) {
      text = Capitals(token.text);
      // Called as a function: written like one.
      if (IsCallKeyword(token.text)) spacing = Spacing::Name;
    }
    shape.parts_.push_back({std::move(text), spacing, -1});
  }
  // Moved only after the loop, which looks back and ahead in `tokens`.
  shape.tokens_ = std::move(tokens);
  shape.text_ = shape.Join(WritePlaceholder);
  return true;
}

// When Lex refuses, `shape` keeps its former content, since only Reduce resets it.
bool ShapeOf(std::string_view sql, const Caps& caps, Shape& shape, Refusal& refusal) {
  std::vector<Token> tokens;
  std::string why;
  if (!Lex(sql, caps, tokens, why)) {
    refusal = {kCodeStatementInvalid, why};
    return false;
  }
  return Reduce(std::move(tokens), shape, refusal);
}

std::string Digest(std::string_view shapeText) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(shapeText.data()), shapeText.size());
  // Eight bytes make 16 digits, plus one char for the terminating NUL that sodium_bin2hex writes.
  char hex[2 * 8 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, 8);
  return hex;
}

}  // namespace movara::server::shapes
