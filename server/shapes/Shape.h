#pragma once
// The shape of a statement: its tokens with the literals taken out. Words
// that are keywords are written in capitals, names as written, tokens
// separated by one blank (none inside parentheses, before a comma or
// around a dot, none before the parenthesis of a call), comments and
// trailing semicolons left out; a text literal becomes "?", a number "#",
// and a list of literals of one kind after IN, "IN (?*)" or "IN (#*)",
// whatever its length. Two statements that differ only in their literals,
// blanks, comments and the case of their keywords have the same shape.
//
// The shape is what the allow-list holds (AllowList.h), and what an engine
// runs: the canonical text with its own parameters in place of the slots
// (Render), the literals bound to them, never the client's bytes.

#include "server/Refusal.h"
#include "server/shapes/Lexer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server::shapes {

struct Literal {
  enum class Kind { Text, Integer, Real };
  Kind kind = Kind::Text;
  std::string value;  // a text without its quotes (a doubled quote single), a number as written
};

// A placeholder of the canonical text: one literal, or the literals of a
// list after [NOT] IN.
struct Slot {
  enum class Kind { Value, List };
  Kind kind = Kind::Value;
  Literal::Kind of = Literal::Kind::Text;  // a list of numbers is Real when one of them is
  size_t first = 0;                        // index of its first literal
  size_t count = 1;
  bool negated = false;  // NOT IN
};

class Shape {
 public:
  // What writes a slot into an engine's text: its parameters for the
  // literals, and for a list the comparison too ("IN (...)").
  using SlotWriter = std::function<void(std::string& text, const Slot& slot)>;

  // The canonical text, as the allow-list holds it.
  const std::string& Text() const { return text_; }
  // The canonical text with each slot written by `write`.
  std::string Render(const SlotWriter& write) const;

  const std::vector<Literal>& Literals() const { return literals_; }
  const std::vector<Slot>& Slots() const { return slots_; }
  // The statement's tokens (trailing semicolons left out), as the
  // construct check reads them; they point into the statement's text.
  const std::vector<Token>& Tokens() const { return tokens_; }

 private:
  friend bool Reduce(std::vector<Token> tokens, Shape& shape, Refusal& refusal);

  // One token or slot of the canonical text, and how it is spaced.
  struct Part {
    enum class Spacing { Open, Close, Comma, Dot, Name, Word, Slot };
    std::string text;
    Spacing spacing = Spacing::Word;
    int slot = -1;
  };

  std::string Join(const SlotWriter& write) const;

  std::vector<Part> parts_;
  std::vector<Slot> slots_;
  std::vector<Literal> literals_;
  std::vector<Token> tokens_;
  std::string text_;
};

// The shape of the tokens of one statement (Lex). False with the refusal
// (Codes.h) for no statement, a second statement after a ";", or a lexeme
// only one engine reads so (marked by the lexer).
bool Reduce(std::vector<Token> tokens, Shape& shape, Refusal& refusal);

// The shape of the statement `sql` (UTF-8): Lex within `caps`, then
// Reduce. False with the refusal: kCodeStatementInvalid with the lexer's
// reason, or Reduce's. The shape's tokens point into `sql`.
bool ShapeOf(std::string_view sql, const Caps& caps, Shape& shape, Refusal& refusal);

// How a shape is named in the log and by `movara-server statements`: the
// first 16 hex digits of the SHA-256 of its text.
std::string Digest(std::string_view shapeText);

// How the canonical text writes a slot (the shape's own placeholders).
void WritePlaceholder(std::string& text, const Slot& slot);

}  // namespace movara::server::shapes
