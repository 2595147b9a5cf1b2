#pragma once
// The keywords of either engine, for the shape of a statement (keywords
// in capitals, names as written) and for the check of its constructs (a
// keyword is never read as a name there), and how tokens are told apart.

#include "server/shapes/Lexer.h"

#include <string>
#include <string_view>

namespace movara::server::shapes {

// True when `word` is a keyword of SQLite or PostgreSQL, in any case.
bool IsKeyword(std::string_view word);
// True for the keywords written as calls (COALESCE(...), CAST(...)).
bool IsCallKeyword(std::string_view word);

// A name: a word that is no keyword, or a quoted name.
bool IsName(const Token& token);
bool IsLiteral(const Token& token);
// `word` with its ASCII letters in capitals.
std::string Capitals(std::string_view word);

}  // namespace movara::server::shapes
