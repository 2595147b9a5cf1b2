/*
 * Tells keywords, names and literals apart for the construct check. IsKeyword and IsCallKeyword
 * look a word up in two constant tables through Holds, whatever its case, and IsName builds on the
 * first: an unquoted word is a name exactly when the table lacks it. A keyword missing from the
 * table would therefore pass wherever a table, column or alias may stand.
 */
#include "server/shapes/Keywords.h"

#include <algorithm>
#include <array>
#include <string>

namespace movara::server::shapes {

namespace {

// Sorted, in capitals: SQLite's keywords, PostgreSQL's reserved ones and
// those of its own that build expressions (COALESCE, EXTRACT, ...).
constexpr std::array<std::string_view, 234> kKeywords = {
    "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYSE", "ANALYZE", "AND", "ANY", "ARRAY",
    "AS", "ASC", "ASYMMETRIC", "AT", "ATTACH", "AUTHORIZATION", "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN",
    "BIGINT", "BINARY", "BIT", "BOOLEAN", "BOTH", "BY", "CASCADE", "CASE", "CAST", "CHAR", "CHARACTER",
    "CHECK", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONCURRENTLY", "CONFLICT", "CONSTRAINT",
    "CREATE", "CROSS", "CURRENT", "CURRENT_CATALOG", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_SCHEMA",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "DATABASE", "DEC", "DECIMAL", "DEFAULT", "DEFERRABLE",
    "DEFERRED", "DELETE", "DESC", "DETACH", "DISTINCT", "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE",
    "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS", "EXPLAIN", "EXTRACT", "FAIL", "FALSE", "FETCH", "FILTER",
    "FIRST", "FLOAT", "FOLLOWING", "FOR", "FOREIGN", "FREEZE", "FROM", "FULL", "GENERATED", "GLOB", "GRANT",
    "GREATEST", "GROUP", "GROUPING", "GROUPS", "HAVING", "IF", "IGNORE", "ILIKE", "IMMEDIATE", "IN", "INDEX",
    "INDEXED", "INITIALLY", "INNER", "INOUT", "INSERT", "INSTEAD", "INT", "INTEGER", "INTERSECT", "INTERVAL",
    "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LATERAL", "LEADING", "LEAST", "LEFT", "LIKE", "LIMIT",
    "LOCALTIME", "LOCALTIMESTAMP", "MATCH", "MATERIALIZED", "NATIONAL", "NATURAL", "NCHAR", "NO", "NONE",
    "NORMALIZE", "NOT", "NOTHING", "NOTNULL", "NULL", "NULLIF", "NULLS", "NUMERIC", "OF", "OFFSET", "ON",
    "ONLY", "OR", "ORDER", "ORDINALITY", "OTHERS", "OUT", "OUTER", "OVER", "OVERLAPS", "OVERLAY", "PARTITION",
    "PLACING", "PLAN", "POSITION", "PRAGMA", "PRECEDING", "PRECISION", "PRIMARY", "QUERY", "RAISE", "RANGE",
    "REAL", "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT",
    "RETURNING", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT", "SELECT", "SESSION_USER", "SET", "SETOF",
    "SIMILAR", "SMALLINT", "SOME", "SUBSTRING", "SYMMETRIC", "SYSTEM_USER", "TABLE", "TABLESAMPLE", "TEMP",
    "TEMPORARY", "THEN", "TIES", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRANSACTION", "TREAT", "TRIGGER",
    "TRIM", "TRUE", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USER", "USING", "VACUUM", "VALUES", "VARCHAR",
    "VARIADIC", "VERBOSE", "VIEW", "VIRTUAL", "WHEN", "WHERE", "WINDOW", "WITH", "WITHIN", "WITHOUT",
    "XMLATTRIBUTES", "XMLCONCAT", "XMLELEMENT", "XMLEXISTS", "XMLFOREST", "XMLNAMESPACES", "XMLPARSE", "XMLPI",
    "XMLROOT", "XMLSERIALIZE", "XMLTABLE", "ZONE",
};

// Sorted: the keywords among them that are written as calls.
constexpr std::array<std::string_view, 12> kCallKeywords = {
    "CAST", "COALESCE", "EXTRACT", "GREATEST", "LEAST", "NORMALIZE", "NULLIF", "OVERLAY", "POSITION", "SUBSTRING",
    "TREAT", "TRIM"};

// The binary search relies on the order, so a new word goes in at its sorted place and the array's
// size grows with it. A size larger than the list would leave empty entries at the end, out of
// order, and lookups could then miss words.
template <size_t N>
bool Holds(const std::array<std::string_view, N>& words, std::string_view word) {
  // The longest entry, CURRENT_TIMESTAMP, has 17 characters, so the limit loses no keyword and
  // spares copying long words. An entry of more than 20 would never be found.
  if (word.empty() || word.size() > 20) return false;
  const std::string upper = Capitals(word);
  return std::binary_search(words.begin(), words.end(), std::string_view(upper));
}

}  // namespace

bool IsKeyword(std::string_view word) { return Holds(kKeywords, word); }

// Lets the checker refuse CAST followed by "(" as a function rather than as a keyword.
bool IsCallKeyword(std::string_view word) { return Holds(kCallKeywords, word); }

// Quoting makes a name of any word: "order" is one, a bare order is not.
bool IsName(const Token& token) {
  return token.kind == Token::Kind::QuotedName || (token.kind == Token::Kind::Word && !IsKeyword(token.text));
}

bool IsLiteral(const Token& token) { return token.kind == Token::Kind::Text || token.kind == Token::Kind::Number; }

// Changes only a to z, so the bytes of UTF-8 names stay as they are and the result does not depend
// on the locale.
std::string Capitals(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace movara::server::shapes
