#pragma once
// The SQLite engine's entry points for the factory (store/Factory.h): a
// database is one file (with its -wal and -shm files beside it).

#include "server/store/Factory.h"
#include "server/store/Store.h"

#include <memory>
#include <string>

namespace movara::server::sqlite {

// The file is opened by each connection; a missing file or one that is
// no database is reported then.
std::shared_ptr<store::Store> OpenSqliteStore(const std::string& path);

// A new file, filled in one transaction with the journal off, what the
// schema defers (store/Schema.h) made afterwards, then put in WAL mode.
bool CreateSqliteStore(const std::string& path, const store::Filler& fill, std::string& error);

bool RemoveSqliteStore(const std::string& path, std::string& error);

}  // namespace movara::server::sqlite
