#include "server/Operators.h"

#include "server/SessionTokens.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace movara::server {

namespace {

constexpr size_t kMaxOperatorIdBytes = 16;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool HashPassword(std::string_view password, std::string& hash, std::string& error) {
  if (!SodiumReady()) {
    error = "libsodium cannot be initialised";
    return false;
  }
  char text[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "the password cannot be hashed (out of memory)";
    return false;
  }
  hash = text;
  return true;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A hash of a random password, verified against when the operator is
// unknown, so that the answer takes as long as for a known operator.
const std::string& DecoyHash() {
  static const std::string hash = [] {
    std::string text;
    std::string ignored;
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    HashPassword(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret), text, ignored);
    sodium_memzero(secret, sizeof secret);
    return text;
  }();
  return hash;
}

bool ValidOperatorId(std::string_view id) {
  if (id.empty() || id.size() > kMaxOperatorIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The codes of a comma-separated list, each checked against tJGGL.
bool ParseBranches(Database& db, std::string_view list, std::vector<std::string>& codes, std::string& error) {
  Statement known = db.Prepare("SELECT 1 FROM tJGGL WHERE JGDM = ?", error);
  if (!known) return false;
  while (!TrimBlanks(list).empty()) {
    const size_t comma = list.find(',');
    const std::string code(TrimBlanks(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (code.empty()) continue;
    known.BindText(1, code);
    const bool found = known.Step() == SQLITE_ROW;
    sqlite3_reset(known.get());
    if (!found) {
      error = "unknown branch code \"" + code + "\" (not in tJGGL)";
      return false;
    }
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return true;
}

bool OperatorExists(Database& db, std::string_view id, bool& exists, std::string& error) {
  Statement stmt = db.Prepare("SELECT 1 FROM tCZY WHERE CZY = ?", error);
  if (!stmt) return false;
  stmt.BindText(1, id);
  const int rc = stmt.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  exists = rc == SQLITE_ROW;
  return true;
}

bool RunChange(Database& db, const char* sql, std::string_view id, std::string_view value, std::string& error) {
  Statement stmt = db.Prepare(sql, error);
  if (!stmt) return false;
  stmt.BindText(1, id);
  if (sqlite3_bind_parameter_count(stmt.get()) > 1) stmt.BindText(2, value);
  if (stmt.Step() != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return true;
}

}  // namespace

PasswordCheck CheckPassword(Database& db, std::string_view operatorId, std::string_view password, std::string& error) {
  if (!SodiumReady()) {
    error = "libsodium cannot be initialised";
    return PasswordCheck::Failed;
  }
  Statement stmt = db.Prepare("SELECT MMHASH FROM tCZY WHERE CZY = ?", error);
  if (!stmt) return PasswordCheck::Failed;
  stmt.BindText(1, operatorId);
  const int rc = stmt.Step();
  if (rc == SQLITE_ROW) {
    return VerifyPassword(std::string(stmt.Text(0)), password) ? PasswordCheck::Accepted : PasswordCheck::Refused;
  }
  if (rc != SQLITE_DONE) {
    error = db.LastError();
    return PasswordCheck::Failed;
  }
  VerifyPassword(DecoyHash(), password);
  return PasswordCheck::Refused;
}

bool LoadPermittedBranches(Database& db, std::string_view operatorId, std::vector<std::string>& branches,
                           std::string& error) {
  Statement stmt = db.Reuse("SELECT YYB FROM tCZYYYB WHERE CZY = ? ORDER BY YYB", error);
  if (!stmt) return false;
  stmt.BindText(1, operatorId);
  branches.clear();
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) branches.emplace_back(stmt.Text(0));
  if (rc != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return true;
}

bool SetOperator(const std::string& path, std::string_view operatorId, std::string_view password,
                 std::string_view branches, std::string& error) {
  if (!ValidOperatorId(operatorId)) {
    error = "operator id must be 1 to 16 letters, digits, '_', '-' or '.'";
    return false;
  }
  std::unique_ptr<Database> db = Database::Open(path, Database::Access::ReadWrite, error);
  if (!db) return false;
  std::vector<std::string> codes;
  if (!ParseBranches(*db, branches, codes, error)) return false;
  bool exists = false;
  if (!OperatorExists(*db, operatorId, exists, error)) return false;
  if (!exists && password.empty()) {
    error = "a new operator needs a password (set MOVARA_PASSWORD)";
    return false;
  }
  // Hashed before the write lock is taken: hashing takes a noticeable moment.
  std::string hash;
  if (!password.empty() && !HashPassword(password, hash, error)) return false;

  WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return false;
  // The operator's sessions end when the password or the branches change.
  std::vector<std::string> before;
  if (!LoadPermittedBranches(*db, operatorId, before, error)) return false;
  std::vector<std::string> after = codes;
  std::sort(after.begin(), after.end());
  if ((!hash.empty() || before != after) && !DeleteOperatorSessions(*db, operatorId, error)) return false;
  if (!hash.empty()) {
    const char* sql = exists ? "UPDATE tCZY SET MMHASH = ?2 WHERE CZY = ?1" : "INSERT INTO tCZY (CZY, MMHASH) VALUES (?1, ?2)";
    if (!RunChange(*db, sql, operatorId, hash, error)) return false;
  }
  if (!RunChange(*db, "DELETE FROM tCZYYYB WHERE CZY = ?", operatorId, {}, error)) return false;
  for (const std::string& code : codes) {
    if (!RunChange(*db, "INSERT INTO tCZYYYB (CZY, YYB) VALUES (?1, ?2)", operatorId, code, error)) return false;
  }
  return transaction.Commit(error);
}

bool RemoveOperator(const std::string& path, std::string_view operatorId, std::string& error) {
  std::unique_ptr<Database> db = Database::Open(path, Database::Access::ReadWrite, error);
  if (!db) return false;
  bool exists = false;
  if (!OperatorExists(*db, operatorId, exists, error)) return false;
  if (!exists) {
    error = "no operator \"" + std::string(operatorId) + "\"";
    return false;
  }
  WriteTransaction transaction(*db);
  return transaction.Begin(error) && DeleteOperatorSessions(*db, operatorId, error) &&
         RunChange(*db, "DELETE FROM tCZYYYB WHERE CZY = ?", operatorId, {}, error) &&
         RunChange(*db, "DELETE FROM tCZY WHERE CZY = ?", operatorId, {}, error) && transaction.Commit(error);
}

bool AllBranchCodes(const std::string& path, std::string& codes, std::string& error) {
  std::unique_ptr<Database> db = Database::Open(path, Database::Access::ReadOnly, error);
  if (!db) return false;
  Statement stmt = db->Prepare("SELECT JGDM FROM tJGGL ORDER BY JGDM", error);
  if (!stmt) return false;
  codes.clear();
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    if (!codes.empty()) codes += ',';
    codes += stmt.Text(0);
  }
  if (rc != SQLITE_DONE) {
    error = db->LastError();
    return false;
  }
  return true;
}

}  // namespace movara::server
