#pragma once
// Operators: argon2id password hashes (libsodium crypto_pwhash_str) and the
// branches each operator may work on. A `location` names a database as for
// store::OpenStore (Factory.h).

#include "server/store/Store.h"

#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

// The operator's password hash, empty for an unknown operator; false with
// `error` only when the database cannot be read.
bool LookUpPasswordHash(store::Connection& db, std::string_view operatorId, std::string& hash, std::string& error);

// Whether `password` is the one of `hash`. An empty hash (an unknown
// operator) never matches, and costs the same verification time.
bool PasswordMatches(const std::string& hash, std::string_view password);

// The codes of a comma-separated list (blanks around each dropped, empty
// items and repeats skipped), each checked against tJGGL; false with the
// first unknown code named.
bool ParseBranches(store::Connection& db, std::string_view list, std::vector<std::string>& codes,
                   std::string& error);

// The operator's permitted branch codes in code order.
bool LoadPermittedBranches(store::Connection& db, std::string_view operatorId, std::vector<std::string>& branches,
                           std::string& error);

// Adds the operator or changes an existing one. `branches`: comma-separated
// branch codes of tJGGL, empty for none. `password`: required for a new
// operator; for an existing one an empty password keeps the old hash. A new
// password or other branches end the operator's sessions.
bool SetOperator(const std::string& location, std::string_view operatorId, std::string_view password,
                 std::string_view branches, std::string& error);

// Removes the operator with its branches and sessions.
bool RemoveOperator(const std::string& location, std::string_view operatorId, std::string& error);

// Every branch code of tJGGL, comma-separated, in code order.
bool AllBranchCodes(const std::string& location, std::string& codes, std::string& error);

}  // namespace movara::server
