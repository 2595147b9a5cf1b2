/*
 * Picks the engine from the scheme of the location and forwards the call to that engine's own
 * function, so callers deal only with a Store. Opening, creating and removing all decide through
 * EngineOf, so the same location reaches the same engine each time.
 */
#include "server/store/Factory.h"

#include "server/postgres/PgStore.h"
#include "server/sqlite/SqliteStore.h"

#include <string_view>

namespace movara::server::store {

EngineKind EngineOf(const std::string& location) {
  const std::string_view text(location);
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    // substr stops at the end of the text, so a location shorter than the scheme, or an empty one,
    // fails to match and counts as a file path.
    if (text.substr(0, scheme.size()) == scheme) return EngineKind::Postgres;
  }
  return EngineKind::Sqlite;
}

std::shared_ptr<Store> OpenStore(const std::string& location, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::OpenSqliteStore(location);
    case EngineKind::Postgres: return postgres::OpenPostgresStore(location, error);
  }
  return nullptr;
}

bool CreateStore(const std::string& location, const Filler& fill, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::CreateSqliteStore(location, fill, error);
    case EngineKind::Postgres: return postgres::CreatePostgresStore(location, fill, error);
  }
  return false;
}

bool RemoveStore(const std::string& location, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::RemoveSqliteStore(location, error);
    case EngineKind::Postgres: return postgres::RemovePostgresStore(location, error);
  }
  return false;
}

}  // namespace movara::server::store
