#pragma once
// PostgreSQL behind the storage seam: a database named by a postgresql://
// URI, its tables in the schema movara, owned by the role the URI names.
// The reader and the writer log in as the owner (the reader's
// transactions read-only), the query connections as the query role
// (QueryRoles.h).

#include "server/store/Factory.h"
#include "server/store/Store.h"

#include <memory>
#include <string>

namespace movara::server::postgres {

// An existing database of this schema whose query roles are set up so
// that no statement passes the branch filter. Null with the reason.
std::shared_ptr<store::Store> OpenPostgresStore(const std::string& uri, std::string& error);

// Sets up the schema in the database of `uri` (which must exist and hold
// none yet), the query roles and their privileges, and runs `fill`, all
// in one transaction, the indexes, triggers and the branch filter made
// after `fill`. On failure nothing is left of the schema (roles made for
// it stay: others may share them).
bool CreatePostgresStore(const std::string& uri, const store::Filler& fill, std::string& error);

// Drops the schema with everything in it.
bool RemovePostgresStore(const std::string& uri, std::string& error);

}  // namespace movara::server::postgres
