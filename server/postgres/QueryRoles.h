#pragma once
// The roles the statements of request 400001 run as, named after the
// schema's owner (OWNER):
//   OWNER_query     logs in; holds no table (NOINHERIT) and is a member of
//   OWNER_account   SELECT on tZJZH, tYZZZDY, tCGZHDY: the data area ACCOUNT
//   OWNER_customer  SELECT on tKHXX: the data area CUSTOMER
// Each statement runs as the role of its area (SET LOCAL ROLE), in rows the
// branch filter passes (schema.sql). The roles may call only the few
// functions and operators the module's statements need (QueryRoles.cpp):
// every function of PostgreSQL's own schemas is taken from PUBLIC in the
// database (the owner keeps them), so that no statement can change its
// role or a setting, reach other connections, take locks, or raise an
// error on a row the filter has yet to pass. (Temporary tables need no
// such care: a read-only transaction makes none.)

#include "server/ColumnTypes.h"
#include "server/postgres/Pg.h"

#include <string>
#include <string_view>

namespace movara::server::postgres {

struct QueryRoles {
  std::string owner;
  std::string login;
  std::string account;
  std::string customer;

  static QueryRoles Of(std::string_view owner);
  // The role of a data area's statements; empty for an area of other tables.
  const std::string& ForArea(const ColumnCatalog& area) const;
};

// The name the connection logs in as.
std::string CurrentRole(PGconn* conn, std::string& error);

// Creates the roles that do not exist yet (each in a transaction of its
// own, so that two set-ups at once both succeed); the login role gets the
// password of kQueryPasswordVariable when that is set.
bool CreateQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error);

// Grants the roles their tables and functions in a new schema and takes
// every other function from PUBLIC (inside the set-up's transaction). The
// latter needs a superuser, unless one has done it before; the failure
// then says what to run.
bool GrantQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error);

// False with what is wrong unless the roles hold exactly their tables and
// may call exactly their functions: a server refuses to serve a database
// where a statement could pass the branch filter. When a superuser can
// mend it, the reason ends with what to run.
bool CheckQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error);

}  // namespace movara::server::postgres
