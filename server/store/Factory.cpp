#include "server/store/Factory.h"

#include "server/sqlite/SqliteStore.h"

#include <string_view>

namespace movara::server::store {

namespace {

// Until the PostgreSQL engine is built in, a URI of it is refused here.
std::string NoPostgres(const std::string& location) {
  return "PostgreSQL databases (" + std::string(location.substr(0, location.find(':'))) +
         "://...) are not supported by this build of movara-server; give the path of an SQLite file";
}

}  // namespace

EngineKind EngineOf(const std::string& location) {
  const std::string_view text(location);
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (text.substr(0, scheme.size()) == scheme) return EngineKind::Postgres;
  }
  return EngineKind::Sqlite;
}

std::shared_ptr<Store> OpenStore(const std::string& location, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::OpenSqliteStore(location);
    case EngineKind::Postgres: break;
  }
  error = NoPostgres(location);
  return nullptr;
}

bool CreateStore(const std::string& location, const Filler& fill, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::CreateSqliteStore(location, fill, error);
    case EngineKind::Postgres: break;
  }
  error = NoPostgres(location);
  return false;
}

bool RemoveStore(const std::string& location, std::string& error) {
  switch (EngineOf(location)) {
    case EngineKind::Sqlite: return sqlite::RemoveSqliteStore(location, error);
    case EngineKind::Postgres: break;
  }
  error = NoPostgres(location);
  return false;
}

}  // namespace movara::server::store
