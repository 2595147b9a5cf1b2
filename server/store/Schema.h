#pragma once
// The schema of a new database: the tables written once in portable SQL
// (server/schema.sql), wrapped in an engine's own part (its schema.sql:
// triggers, row-level security, functions, tables only it needs). Each of
// the two texts has one line that starts with kDeferredMark: what comes
// after it is made after the bulk load of a new database (the secondary
// indexes, the triggers), what comes before it first.

#include <string>
#include <string_view>
#include <vector>

namespace movara::server::store {

inline constexpr std::string_view kDeferredMark = "-- @deferred";

struct SchemaScript {
  std::string beforeLoad;  // the engine's part before its mark, then the portable one
  std::string afterLoad;   // the portable part after its mark, then the engine's
};

// Wraps `portable` in `engine`. False with the reason when a text has not
// exactly one mark, or when `portable` holds other statements than CREATE
// TABLE, CREATE [UNIQUE] INDEX and INSERT, or a column of another
// type than the portable ones: VARCHAR(n), NUMERIC(p,s), INTEGER, BIGINT,
// which both engines store alike (no type is spelled differently on
// either, so none is translated).
bool ComposeSchema(std::string_view portable, std::string_view engine, SchemaScript& script, std::string& error);

// The compiled-in tables of server/schema.sql in `engine`.
bool ComposeSchema(std::string_view engine, SchemaScript& script, std::string& error);

// The tables `portable` creates, in its order (names as it spells them).
std::vector<std::string> TablesOf(std::string_view portable);

// The tables of the compiled-in server/schema.sql.
std::vector<std::string> PortableTables();

}  // namespace movara::server::store
