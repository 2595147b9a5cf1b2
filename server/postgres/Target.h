#pragma once
// Where a PostgreSQL database is (a postgresql:// URI, which never carries
// a password) and how the engine logs in to it. Passwords come from the
// environment (kOwnerPasswordVariable, kQueryPasswordVariable) or, unset,
// from what libpq itself reads (a password file, PGPASSWORD), or are not
// needed (peer or trust authentication).

#include "server/postgres/Pg.h"

#include <string>

namespace movara::server::postgres {

inline constexpr const char* kOwnerPasswordVariable = "MOVARA_PG_PASSWORD";
inline constexpr const char* kQueryPasswordVariable = "MOVARA_PG_QUERY_PASSWORD";

// The schema the tables live in; every connection reads it first.
inline constexpr const char* kSchemaName = "movara";

struct Login {
  std::string role;               // empty: the URI's user
  const char* passwordVariable;   // the environment variable with its password
  bool readOnly = false;          // every transaction read-only
};

inline Login OwnerLogin(bool readOnly = false) { return {{}, kOwnerPasswordVariable, readOnly}; }

class Target {
 public:
  // False with the reason when `uri` is no PostgreSQL URI or names a
  // password.
  static bool Parse(const std::string& uri, Target& target, std::string& error);

  // A connection in UTF-8 to a PostgreSQL of version 15 or later; null
  // with the reason in `error`.
  Conn Connect(const Login& login, std::string& error) const;

  const std::string& Uri() const { return uri_; }

 private:
  std::string uri_;
};

}  // namespace movara::server::postgres
