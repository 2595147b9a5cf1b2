#pragma once
// The keywords of either engine, for the shape of a statement (keywords
// in capitals, names as written) and for the check of its constructs (a
// keyword is never read as a name there).

#include <string_view>

namespace movara::server::shapes {

// True when `word` is a keyword of SQLite or PostgreSQL, in any case.
bool IsKeyword(std::string_view word);
// True for the keywords written as calls (COALESCE(...), CAST(...)).
bool IsCallKeyword(std::string_view word);

}  // namespace movara::server::shapes
