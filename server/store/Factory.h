#pragma once
// The one place that picks an engine from a database's location: a
// "postgresql://" (or "postgres://") URI means PostgreSQL, anything else is
// the path of an SQLite file.

#include "server/store/Store.h"

#include <functional>
#include <memory>
#include <string>

namespace movara::server::store {

enum class EngineKind { Sqlite, Postgres };

EngineKind EngineOf(const std::string& location);

// An existing database of this schema. Null with the reason in `error`.
std::shared_ptr<Store> OpenStore(const std::string& location, std::string& error);

// Fills a new database through its connection, inside one transaction.
using Filler = std::function<bool(Connection& db, std::string& error)>;

// Creates the database at `location`, which must hold none yet, applies
// the schema and runs `fill`; the engine may defer indexes and triggers
// until after it (so `fill` writes what the triggers would make of its
// rows). On failure nothing is left at `location`.
bool CreateStore(const std::string& location, const Filler& fill, std::string& error);

// Removes the database at `location` (a failed init undoes its work).
bool RemoveStore(const std::string& location, std::string& error);

}  // namespace movara::server::store
