/*
 * Opens, creates and removes the server's store in a PostgreSQL database. All three entry points
 * start with ConnectOwner, which parses the address, logs in as the owner and derives the query
 * roles from the owner's name. Opening requires the schema to exist and the roles to pass their
 * check, while creating requires the schema to be absent and fills it in one transaction. The
 * PgStore that results gives readers and writers connections of their own and sends query sessions
 * to one shared PgQueryPool.
 */
#include "server/postgres/PgStore.h"

#include "server/postgres/BranchBook.h"
#include "server/postgres/PgConnection.h"
#include "server/postgres/PgQueryPool.h"
#include "server/postgres/QueryRoles.h"
#include "server/postgres/SchemaSql.h"
#include "server/postgres/Target.h"
#include "server/store/Schema.h"

namespace movara::server::postgres {

namespace {

class PgStore final : public store::Store {
 public:
  PgStore(Target target, QueryRoles roles)
      : target_(std::move(target)),
        queries_(std::make_shared<PgQueryPool>(target_, std::move(roles), std::make_shared<BranchBook>(target_))) {}

  std::string Location() const override { return target_.Uri(); }

  std::unique_ptr<store::Connection> OpenReader(std::string& error) override { return Open(true, error); }
  std::unique_ptr<store::Connection> OpenWriter(std::string& error) override { return Open(false, error); }

  // CheckOnce makes a failing query login show here rather than at a session's first statement.
  // Once it has succeeded, later calls only hand out another view of the pool.
  std::unique_ptr<store::QueryConnection> OpenQueries(std::string& error) override {
    if (!queries_->CheckOnce(error)) return nullptr;
    return queries_->ForSession();
  }

  void Bound(const store::ServerBounds& bounds) override { queries_->Resize(bounds.queryConnections); }

 private:
  std::unique_ptr<store::Connection> Open(bool readOnly, std::string& error) {
    Conn conn = target_.Connect(OwnerLogin(readOnly), error);
    if (!conn) return nullptr;
    return std::make_unique<PgConnection>(std::make_shared<PgLink>(std::move(conn)));
  }

  // Must stay declared before queries_, whose initializer reads it: members are built in the order
  // of their declaration.
  Target target_;
  std::shared_ptr<PgQueryPool> queries_;
};

// Texts must sort by their bytes, as on SQLite, so that the same statement
// lists rows in the same order on both.
bool SortsByBytes(PGconn* conn, std::string& error) {
  const Outcome outcome = Run(conn, "SELECT datcollate FROM pg_catalog.pg_database WHERE datname = current_database()");
  if (!Check(conn, outcome, error)) return false;
  const std::string collation = PQntuples(outcome.result.get()) ? PQgetvalue(outcome.result.get(), 0, 0) : "";
  // The names are compared exactly, so a database with en_US.UTF-8, for example, is refused.
  if (collation == "C" || collation == "POSIX" || collation == "C.UTF-8" || collation == "C.utf8") return true;
  error = "the database sorts texts by the locale " + collation +
          "; create it with the C collation, which sorts by bytes (createdb --locale=C.UTF-8 --template=template0)";
  return false;
}

// False means that the query failed, not that the schema is absent; `exists` is set only on
// success.
bool SchemaExists(PGconn* conn, bool& exists, std::string& error) {
  const Outcome outcome = RunWith(conn, "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {kSchemaName});
  if (!Check(conn, outcome, error)) return false;
  exists = PQntuples(outcome.result.get()) > 0;
  return true;
}

// Connects as the owner and names the query roles after it.
Conn ConnectOwner(const std::string& uri, Target& target, QueryRoles& roles, std::string& error) {
  if (!Target::Parse(uri, target, error)) return nullptr;
  Conn conn = target.Connect(OwnerLogin(), error);
  if (!conn) return nullptr;
  const std::string owner = CurrentRole(conn.get(), error);
  if (owner.empty()) return nullptr;
  roles = QueryRoles::Of(owner);
  // PostgreSQL cuts identifiers longer than 63 bytes by default, so a longer name would end up as
  // a different role from the one meant.
  if (roles.customer.size() > 63) {
    error = "the owner's role name " + owner + " is too long to name its query roles after it";
    return nullptr;
  }
  return conn;
}

}  // namespace

std::shared_ptr<store::Store> OpenPostgresStore(const std::string& uri, std::string& error) {
  Target target;
  QueryRoles roles;
  // This connection serves only the checks below and closes on return; the store opens its own
  // from target.
  Conn conn = ConnectOwner(uri, target, roles, error);
  if (!conn) return nullptr;
  bool exists = false;
  if (!SchemaExists(conn.get(), exists, error)) return nullptr;
  if (!exists) {
    error = uri + " holds no schema " + kSchemaName + " (create it with: movara-server init)";
    return nullptr;
  }
  if (!CheckQueryRoles(conn.get(), roles, error)) {
    error = "refusing to serve " + uri + ": " + error;
    return nullptr;
  }
  return std::make_shared<PgStore>(std::move(target), std::move(roles));
}

bool CreatePostgresStore(const std::string& uri, const store::Filler& fill, std::string& error) {
  Target target;
  QueryRoles roles;
  Conn conn = ConnectOwner(uri, target, roles, error);
  if (!conn) return false;
  bool exists = false;
  if (!SchemaExists(conn.get(), exists, error)) return false;
  if (exists) {
    error = uri + " already holds a schema " + kSchemaName + "; init never overwrites one";
    return false;
  }
  // The collation check and the composing of the script come before the first change, so a failure
  // in either leaves the database as it was.
  if (!SortsByBytes(conn.get(), error)) return false;
  store::SchemaScript schema;
  if (!store::ComposeSchema(kPostgresSchemaSql, schema, error)) return false;
  // Runs before BeginWrite, outside the transaction that Rollback ends below.
  if (!CreateQueryRoles(conn.get(), roles, error)) return false;
  auto session = std::make_shared<PgLink>(std::move(conn));
  session->SendAhead();
  PgConnection db(session);
  std::string why;
  // The chain stops at the first step that fails, with its reason in `why`. Schema, rows,
  // statistics and grants share one transaction, so other connections see the whole store or none
  // of it. ANALYZE comes after the load because it samples the rows for the planner, and unlike
  // VACUUM it may run inside a transaction. Commit is part of the chain, so a failed commit is
  // reported too.
  const bool done = db.BeginWrite(why) && db.Exec(schema.beforeLoad, why) && fill(db, why) &&
                    db.Exec(schema.afterLoad, why) && db.Exec("ANALYZE", why) &&
                    GrantQueryRoles(db.get(), roles, why) && db.Commit(why);
  if (!done) {
    db.Rollback();
    error = "cannot create the database in " + uri + ": " + why;
  }
  return done;
}

// Succeeds when there is no schema, through IF EXISTS. CASCADE also drops objects outside the
// schema that depend on what it holds. The query roles are not dropped here.
bool RemovePostgresStore(const std::string& uri, std::string& error) {
  Target target;
  QueryRoles roles;
  Conn conn = ConnectOwner(uri, target, roles, error);
  return conn && Check(conn.get(), Run(conn.get(), std::string("DROP SCHEMA IF EXISTS ") + kSchemaName + " CASCADE"),
                       error);
}

}  // namespace movara::server::postgres
