/*
 * Turns a PostgreSQL URI into checked connections. Parse accepts the URI and stores it; Connect
 * then adds the session's settings, the role and the password from the environment, opens the
 * connection and refuses a server that is too old or a database not in UTF8. Both report failure
 * through `error`, and a refused connection is closed by its Conn.
 */
#include "server/postgres/Target.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace movara::server::postgres {

namespace {

// In the form of PQserverVersion, the major version times 10000 plus the minor: 15.4 is 150004.
constexpr int kMinimumServerVersion = 150000;

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// Replaces libpq's default, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

bool Target::Parse(const std::string& uri, Target& target, std::string& error) {
  if (uri.rfind("postgresql://", 0) != 0 && uri.rfind("postgres://", 0) != 0) {
    error = "not a PostgreSQL URI (postgresql://…): " + uri;
    return false;
  }
  char* message = nullptr;
  std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(uri.c_str(), &message));
  if (!options) {
    error = "invalid PostgreSQL URI " + uri + ": " + (message ? message : "cannot be read");
    PQfreemem(message);
    return false;
  }
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    // libpq has split the URI by now, so a password is found both before the @ and as a ?password=
    // parameter. The message leaves the URI out, as it would show the password.
    if (std::string_view(option->keyword) == "password" && option->val != nullptr && option->val[0] != '\0') {
      error = std::string("the PostgreSQL URI names a password; give it in the environment variable ") +
              kOwnerPasswordVariable + " (or a password file) instead";
      return false;
    }
  }
  // Reached only when all checks pass; on failure `target` is unchanged.
  target.uri_ = uri;
  return true;
}

Conn Target::Connect(const Login& login, std::string& error) const {
  // The server's own prepared statements look rows up by key, whose best
  // plan does not depend on the values: planned once, not at every run.
  std::string options = std::string("-c search_path=") + kSchemaName +
                        " -c client_min_messages=warning -c plan_cache_mode=force_generic_plan";
  // Only the default for new transactions: a statement can still ask for a writable one.
  if (login.readOnly) options += " -c default_transaction_read_only=on";
  // With repeated keywords libpq keeps the last value, so dbname, which carries the URI, must come
  // first for the settings and the user added after it to override the URI's.
  std::vector<const char*> keywords = {"dbname", "options", "client_encoding", "application_name", "connect_timeout"};
  std::vector<const char*> values = {uri_.c_str(), options.c_str(), "UTF8", "movara-server", "10"};
  if (!login.role.empty()) {
    keywords.push_back("user");
    values.push_back(login.role.c_str());
  }
  const char* password = std::getenv(login.passwordVariable);
  if (password != nullptr && password[0] != '\0') {
    keywords.push_back("password");
    values.push_back(password);
  }
  // libpq finds the end of both arrays by the null keyword.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The 1 makes libpq expand dbname as a connection string; otherwise the whole URI would be taken
  // as a database name.
  Conn conn(PQconnectdbParams(keywords.data(), values.data(), 1));
  // A failed attempt still yields a connection object, which holds the error text; null comes only
  // when memory runs out.
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    error = "cannot connect to PostgreSQL at " + uri_ + (login.role.empty() ? "" : " as " + login.role) + ": " +
            ErrorText(conn.get(), nullptr);
    return nullptr;
  }
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  if (PQserverVersion(conn.get()) < kMinimumServerVersion) {
    error = uri_ + " is PostgreSQL " + std::to_string(PQserverVersion(conn.get()) / 10000) + "; version 15 or later is needed";
    return nullptr;
  }
  // This is the encoding of the stored data; client_encoding above sets only the connection's
  // side.
  const char* encoding = PQparameterStatus(conn.get(), "server_encoding");
  if (encoding == nullptr || std::string_view(encoding) != "UTF8") {
    error = "the database of " + uri_ + " is encoded in " + (encoding ? encoding : "an unknown encoding") +
            "; it must be UTF8 (createdb -E UTF8)";
    return nullptr;
  }
  return conn;
}

}  // namespace movara::server::postgres
