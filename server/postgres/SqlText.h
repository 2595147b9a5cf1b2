#pragma once
// What the engine reads in a statement's text, by PostgreSQL's lexical
// rules: string literals ('…', E'…', $tag$…$tag$), quoted names, comments
// (-- to the end of the line, nested /* */) hold no token of the statement.

#include <string>
#include <string_view>
#include <vector>

namespace movara::server::postgres {

struct Token {
  enum class Kind { Name, QuotedName, Literal, Number, Parameter, Symbol } kind;
  std::string_view text;
};

// The tokens of `sql`. An unterminated comment, literal or quoted name
// runs to the end of the text.
std::vector<Token> Tokens(std::string_view sql);

// The seam's parameters, "?" and "?N", as PostgreSQL's "$N" ("?" takes the
// number after the largest so far); `count` is the largest.
std::string NumberedParameters(std::string_view sql, int& count);

// `sql` up to the end of its last token: without the blanks, semicolons
// and comments (an unterminated one too) that may follow a statement.
std::string_view WithoutTrailer(std::string_view sql);

// The statement's first word in capitals, past opening parentheses; empty
// when it starts with something else or holds no token.
std::string LeadingWord(std::string_view sql);

// The spelling of the names a statement gives its result columns, which
// PostgreSQL reports folded to lower case unless quoted.
class WrittenNames {
 public:
  explicit WrittenNames(std::string_view sql);

  // For the name PostgreSQL reports: as the statement writes it (after AS
  // first, then anywhere); a name the statement only writes as a function
  // (a column named after its expression, as count(*)) comes back as
  // "NAME()", which is no field name; a name it does not write (from "*")
  // in capitals, as the schema spells its columns.
  std::string Spelling(std::string_view reported) const;

 private:
  std::vector<Token> tokens_;
};

}  // namespace movara::server::postgres
