#pragma once
// The constructs a statement of request 400001 may use, checked on its
// tokens the same way for both engines: one SELECT of the kind the module
// builds, and nothing that could make a row the branch filter hides
// change the answer (by an error, or by work done only for that row).
//
//   SELECT [DISTINCT] item, ...  FROM ref [[AS] alias] {, ref | JOIN ref ON condition} ...
//     [WHERE condition] [GROUP BY scalar, ...] [ORDER BY scalar [ASC|DESC], ...]
//     [LIMIT number [OFFSET number]]
//   item       *  |  name.*  |  scalar [[AS] alias]
//   ref        a table's name  |  ( SELECT ... )
//   JOIN       JOIN, INNER JOIN, LEFT [OUTER] JOIN (with ON); CROSS JOIN
//   scalar     a column ([name.]name), a literal, ( scalar ),
//              coalesce(scalar, ...), count(*), count, min, max, sum, avg of [DISTINCT] scalar
//   condition  comparisons of scalars (= <> != < <= > >=), scalar IS [NOT] NULL,
//              scalar [NOT] IN (literal, ...), combined by AND, OR, NOT and parentheses;
//              [NOT] EXISTS (SELECT ...) and scalar [NOT] IN (SELECT ...) only as a
//              condition of WHERE joined to the others by AND
//
// Everything else is refused: CASE, arithmetic and concatenation, other
// functions and casts, FULL, RIGHT and NATURAL joins and USING, window
// functions, common table expressions, compound queries, HAVING, scalar
// subqueries, a schema before a table's name. (A subquery that is no
// condition of WHERE's own could be evaluated, on PostgreSQL, before the
// row-level security's condition, and only for the rows that reach it.)
// The check is iterative: its stack grows with the nesting of the
// statement, which the lexer bounds (Caps::depth).

#include "server/Refusal.h"
#include "server/shapes/Lexer.h"

#include <vector>

namespace movara::server::shapes {

// False with the refusal (kCodeConstructRefused or kCodeFunctionRefused,
// the text naming the construct) when `tokens` (one statement, without
// trailing semicolons) use anything but the constructs above.
bool CheckConstructs(const std::vector<Token>& tokens, Refusal& refusal);

}  // namespace movara::server::shapes
