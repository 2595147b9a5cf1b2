#include "server/postgres/QueryRoles.h"

#include "server/postgres/Target.h"

#include <array>
#include <cstdlib>
#include <set>
#include <utility>

namespace movara::server::postgres {

namespace {

// What a statement of request 400001 may call, as the role of its area:
// the comparisons the module's statements make (= on texts, as the branch
// filter's policy makes it too, and <> on integers), the hash of texts
// behind an IN list of nine codes or more, and the aggregates count, min
// and max, which see only rows the filter has passed; none of them raises
// an error on any value. Every other function and operator of the
// database is withheld from PUBLIC (the owner keeps them): division,
// arithmetic and casts that can fail on a value (their error, raised on a
// row before the filter, would tell of the row), locks, sleeps,
// transaction ids, set-returning functions, settings and other
// connections.
constexpr std::array<const char*, 12> kGrantedFunctions = {
    "pg_catalog.texteq(text,text)", "pg_catalog.int4ne(integer,integer)",
    "pg_catalog.hashtext(text)",
    "pg_catalog.count()",           "pg_catalog.count(\"any\")",
    "pg_catalog.min(text)",         "pg_catalog.max(text)",
    "pg_catalog.min(integer)",      "pg_catalog.max(integer)",
    "pg_catalog.min(numeric)",      "pg_catalog.max(numeric)",
    // The cut of a value to a length, which the engine's own statement
    // around a client's makes (ValueBound.h); made explicitly, it cuts
    // and never fails.
    "pg_catalog.\"varchar\"(character varying,integer,boolean)",
};

// The schemas whose functions PostgreSQL grants to PUBLIC by itself.
constexpr const char* kSystemSchemas = "pg_catalog, information_schema";

constexpr std::array<const char*, 3> kAccountTables = {"tzjzh", "tyzzzdy", "tcgzhdy"};
constexpr const char* kCustomerTable = "tkhxx";

bool Exec(PGconn* conn, const std::string& sql, std::string& error) { return Check(conn, Run(conn, sql), error); }

// The first column of each row of `sql` with `values`.
bool Column(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
            std::vector<std::string>& rows, std::string& error) {
  const Outcome outcome = RunWith(conn, sql, values);
  if (!Check(conn, outcome, error)) return false;
  for (int row = 0; row < PQntuples(outcome.result.get()); ++row) rows.emplace_back(PQgetvalue(outcome.result.get(), row, 0));
  return true;
}

bool IsSuperuser(PGconn* conn, bool& superuser, std::string& error) {
  std::vector<std::string> rows;
  if (!Column(conn, "SELECT rolsuper::text FROM pg_catalog.pg_roles WHERE rolname = current_user", {}, rows, error)) {
    return false;
  }
  superuser = !rows.empty() && rows.front() == "true";
  return true;
}

std::string Joined(const char* separator) {
  std::string joined;
  for (const char* function : kGrantedFunctions) joined += std::string(joined.empty() ? "" : separator) + function;
  return joined;
}

// What only a superuser may do: withhold the functions from PUBLIC (the
// owner keeps them), grant the area roles theirs, and let the owner bound
// temporary files.
std::string PrivilegedSetup(PGconn* conn, const QueryRoles& roles) {
  const std::string owner = QuotedName(conn, roles.owner);
  return std::string("REVOKE EXECUTE ON ALL ROUTINES IN SCHEMA ") + kSystemSchemas +
         " FROM PUBLIC; GRANT EXECUTE ON ALL ROUTINES IN SCHEMA " + kSystemSchemas + " TO " + owner +
         "; GRANT EXECUTE ON FUNCTION " + Joined(", ") + " TO " + QuotedName(conn, roles.account) + ", " +
         QuotedName(conn, roles.customer) + "; GRANT SET ON PARAMETER temp_file_limit TO " + owner + ";";
}

// `why`, and what a superuser must run to mend it.
bool NeedsSuperuser(PGconn* conn, const QueryRoles& roles, const std::string& why, std::string& error) {
  std::vector<std::string> database;
  if (!Column(conn, "SELECT current_database()", {}, database, error) || database.empty()) return false;
  error = why + "; a superuser must run once, in database " + database.front() + ": " + PrivilegedSetup(conn, roles);
  return false;
}

// The first function, as "ROLE may call FUNCTION", that one of the query
// roles may call beyond those granted above and the schema's own two,
// among the functions of PostgreSQL's own schemas or, `system` false, of
// the others.
bool ExtraFunction(PGconn* conn, const QueryRoles& roles, bool system, std::vector<std::string>& found,
                   std::string& error) {
  const std::string granted = Joined(";");
  return Column(conn,
                std::string("SELECT R.N || ' may call ' || P.oid::pg_catalog.regprocedure::text FROM pg_catalog.pg_proc P"
                            " JOIN pg_catalog.pg_namespace S ON S.oid = P.pronamespace"
                            " CROSS JOIN (VALUES ($1), ($2), ($3)) R(N) WHERE S.nspname ") +
                    (system ? "" : "NOT ") +
                    "IN ('pg_catalog', 'information_schema')"
                    " AND P.prorettype <> 'pg_catalog.trigger'::pg_catalog.regtype"
                    " AND P.oid NOT IN (SELECT G.G FROM (SELECT pg_catalog.to_regprocedure(F) AS G"
                    "   FROM pg_catalog.unnest(pg_catalog.string_to_array($4, ';')) F) G WHERE G.G IS NOT NULL)"
                    " AND NOT (S.nspname = $5 AND P.proname IN ('movara_permitted_branches', 'movara_limit_temp_files'))"
                    " AND pg_catalog.has_function_privilege(R.N, P.oid, 'EXECUTE') ORDER BY 1 LIMIT 1",
                {roles.login.c_str(), roles.account.c_str(), roles.customer.c_str(), granted.c_str(), kSchemaName},
                found, error);
}

// False with the reason unless the query roles may call exactly the
// functions granted above and the schema's own two.
bool CheckFunctions(PGconn* conn, const QueryRoles& roles, std::string& error) {
  std::vector<std::string> wrong;
  if (!ExtraFunction(conn, roles, true, wrong, error)) return false;
  if (!wrong.empty()) {
    return NeedsSuperuser(conn, roles,
                          "the query role " + wrong.front() + ", which no statement of request 400001 may call",
                          error);
  }
  // Functions of extensions or of other schemas (dblink, say).
  if (!ExtraFunction(conn, roles, false, wrong, error)) return false;
  if (!wrong.empty()) {
    error = "the query role " + wrong.front() +
            ", which is not PostgreSQL's own (revoke EXECUTE from PUBLIC, or install its extension elsewhere)";
    return false;
  }
  const std::string granted = Joined(";");
  if (!Column(conn,
              "SELECT R.N || ' lacks EXECUTE on ' || F FROM pg_catalog.unnest(pg_catalog.string_to_array($3, ';')) F"
              " CROSS JOIN (VALUES ($1), ($2)) R(N)"
              " WHERE NOT pg_catalog.has_function_privilege(R.N, F, 'EXECUTE') ORDER BY 1 LIMIT 1",
              {roles.account.c_str(), roles.customer.c_str(), granted.c_str()}, wrong, error)) {
    return false;
  }
  if (!wrong.empty()) return NeedsSuperuser(conn, roles, "the query role " + wrong.front(), error);
  return true;
}

}  // namespace

QueryRoles QueryRoles::Of(std::string_view owner) {
  const std::string base(owner);
  return {base, base + "_query", base + "_account", base + "_customer"};
}

const std::string& QueryRoles::ForArea(const ColumnCatalog& area) const {
  static const std::string none;
  const auto holdsAll = [&area](auto tables) {
    for (const char* table : tables) {
      if (!area.HasTable(table)) return false;
    }
    return true;
  };
  if (area.Tables().size() == kAccountTables.size() && holdsAll(kAccountTables)) return account;
  if (area.Tables().size() == 1 && area.HasTable(kCustomerTable)) return customer;
  return none;
}

std::string CurrentRole(PGconn* conn, std::string& error) {
  std::vector<std::string> rows;
  if (!Column(conn, "SELECT current_user", {}, rows, error) || rows.empty()) return {};
  return rows.front();
}

bool CreateQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error) {
  const std::pair<const std::string*, const char*> created[] = {
      {&roles.login, "LOGIN NOINHERIT"}, {&roles.account, "NOLOGIN"}, {&roles.customer, "NOLOGIN"}};
  for (const auto& [role, attributes] : created) {
    // A set-up at the same moment may create the role first.
    if (!Exec(conn,
              "DO $$ BEGIN CREATE ROLE " + QuotedName(conn, *role) + " " + attributes +
                  "; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$",
              error)) {
      error = "cannot create the role " + *role + " (the owner needs CREATEROLE, or a superuser creates it): " + error;
      return false;
    }
  }
  for (const std::string* area : {&roles.account, &roles.customer}) {
    if (!Exec(conn,
              "DO $$ BEGIN GRANT " + QuotedName(conn, *area) + " TO " + QuotedName(conn, roles.login) +
                  "; EXCEPTION WHEN unique_violation THEN NULL; END $$",
              error)) {
      return false;
    }
  }
  const char* password = std::getenv(kQueryPasswordVariable);
  if (password == nullptr || password[0] == '\0') return true;
  // The hash is made here, so that the password itself is never sent.
  char* hashed = PQencryptPasswordConn(conn, password, roles.login.c_str(), nullptr);
  if (hashed == nullptr) {
    error = "cannot hash the password of " + roles.login + ": " + ErrorText(conn, nullptr);
    return false;
  }
  const std::string sql = "ALTER ROLE " + QuotedName(conn, roles.login) + " PASSWORD " + QuotedLiteral(conn, hashed);
  PQfreemem(hashed);
  return Exec(conn, sql, error);
}

bool GrantQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error) {
  std::vector<std::string> database;
  if (!Column(conn, "SELECT current_database()", {}, database, error) || database.empty()) return false;
  const std::string login = QuotedName(conn, roles.login);
  const std::string account = QuotedName(conn, roles.account);
  const std::string customer = QuotedName(conn, roles.customer);
  const std::string grants =
      std::string("GRANT USAGE ON SCHEMA ") + kSchemaName + " TO " + login + ", " + account + ", " + customer +
      "; GRANT SELECT ON tZJZH, tYZZZDY, tCGZHDY TO " + account + "; GRANT SELECT ON tKHXX TO " + customer +
      "; GRANT EXECUTE ON FUNCTION movara_permitted_branches() TO " + account + ", " + customer +
      "; GRANT EXECUTE ON FUNCTION movara_limit_temp_files(bigint) TO " + login + "; GRANT CONNECT ON DATABASE " +
      QuotedName(conn, database.front()) + " TO " + login + ";";
  if (!Exec(conn, grants, error)) return false;
  bool superuser = false;
  if (!IsSuperuser(conn, superuser, error)) return false;
  if (superuser) return Exec(conn, PrivilegedSetup(conn, roles), error);
  // Done before by a superuser, or the check says what to run.
  return CheckQueryRoles(conn, roles, error);
}

bool CheckQueryRoles(PGconn* conn, const QueryRoles& roles, std::string& error) {
  const std::vector<const char*> names = {roles.login.c_str(), roles.account.c_str(), roles.customer.c_str()};
  std::vector<std::string> found;
  if (!Column(conn, "SELECT rolname FROM pg_catalog.pg_roles WHERE rolname IN ($1, $2, $3)", names, found, error)) {
    return false;
  }
  if (found.size() != names.size()) {
    error = "the roles " + roles.login + ", " + roles.account + " and " + roles.customer +
            " are missing (movara-server init makes them)";
    return false;
  }
  std::vector<std::string> wrong;
  if (!Column(conn,
              "SELECT rolname FROM pg_catalog.pg_roles WHERE rolname IN ($1, $2, $3) AND (rolsuper OR rolbypassrls)",
              names, wrong, error)) {
    return false;
  }
  if (!wrong.empty()) {
    error = "the role " + wrong.front() + " is a superuser or bypasses row-level security";
    return false;
  }
  if (!CheckFunctions(conn, roles, error)) return false;
  // Every privilege of the three on the schema's tables, as role:table.
  std::vector<std::string> held;
  if (!Column(conn,
              "SELECT R.N || ':' || T.tablename || ':' || P.P FROM (VALUES ($1), ($2), ($3)) R(N)"
              " CROSS JOIN pg_catalog.pg_tables T CROSS JOIN (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('DELETE'),"
              " ('TRUNCATE'), ('REFERENCES'), ('TRIGGER')) P(P) WHERE T.schemaname = $4"
              " AND pg_catalog.has_table_privilege(R.N, pg_catalog.quote_ident(T.schemaname) || '.' ||"
              " pg_catalog.quote_ident(T.tablename), P.P) ORDER BY 1",
              {names[0], names[1], names[2], kSchemaName}, held, error)) {
    return false;
  }
  std::set<std::string> expected = {roles.customer + ":" + kCustomerTable + ":SELECT"};
  for (const char* table : kAccountTables) expected.insert(roles.account + ":" + table + ":SELECT");
  const std::set<std::string> actual(held.begin(), held.end());
  if (actual != expected) {
    for (const std::string& privilege : actual) {
      if (!expected.count(privilege)) {
        error = "the query roles hold more than their tables (" + privilege + ")";
        return false;
      }
    }
    error = "the query roles lack SELECT on their tables (movara-server init grants it)";
    return false;
  }
  return true;
}

}  // namespace movara::server::postgres
