#pragma once
// The statements of request 400001 read token by token before either
// engine sees them: one pass over the text, no recursion, every count
// bounded (Caps). What both engines read alike is read as they do: plain
// '...' texts (a quote doubled inside), "..." names, words, decimal
// numbers, the usual operators, "--" and "/* */" comments. A lexeme that
// only one engine knows (PostgreSQL's $tag$...$tag$ and E'...', SQLite's
// [name] and `name`) is read as that engine reads it and marked, so that
// the other engine's guard refuses it; a lexeme neither should meet from a
// client (parameters, X'...', a nested comment, a stray character) is
// marked as foreign.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server::shapes {

// The lexer's own bounds. A statement past one of them is refused before
// anything is prepared; each is far above what the module's statements
// need (a few hundred tokens, two levels of parentheses, three SELECTs
// and three tables) and keeps the cost of preparing small on both engines
// (a chain of common table expressions each read twice by the next grows
// exponentially as SQLite expands it: the table references bound it).
struct Caps {
  size_t bytes = 256 * 1024;
  size_t tokens = 32768;
  size_t depth = 32;            // parentheses open at once
  size_t selects = 16;          // SELECT (or TABLE, VALUES) keywords: queries and subqueries
  size_t tableReferences = 16;  // items of FROM clauses: tables, views, subqueries, joined ones
};

enum class Dialect { Both, PostgresOnly, SqliteOnly, Foreign };

struct Token {
  enum class Kind {
    Word,        // a keyword or a name as written
    QuotedName,  // "name", [name], `name`
    Text,        // a text literal, quotes included
    Number,      // a decimal number
    Symbol,      // an operator or one of ( ) , . ;
  };
  Kind kind;
  std::string_view text;  // as written
  Dialect dialect = Dialect::Both;
};

// The tokens of `sql` (UTF-8), comments and blanks left out. False with
// the reason in `why` (UTF-8, naming nothing of the statement's data)
// when the statement passes a cap, holds a NUL byte, or leaves a text or
// a quoted name open. An unterminated block comment ends the statement.
bool Lex(std::string_view sql, const Caps& caps, std::vector<Token>& tokens, std::string& why);

// True when `word` spells `upper` (capital ASCII letters) in any case.
bool IsWord(const Token& token, std::string_view upper);
bool IsSymbol(const Token& token, std::string_view symbol);

}  // namespace movara::server::shapes
