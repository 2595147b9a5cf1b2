#include "server/SessionTokens.h"

#include <sodium.h>

#include <chrono>

namespace movara::server {

namespace {

constexpr size_t kTokenBytes = 32;

std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

bool Run(Database& db, const char* sql, std::string_view text, int64_t number, std::string& error) {
  Statement stmt = db.Prepare(sql, error);
  if (!stmt) return false;
  stmt.BindText(1, text);
  if (sqlite3_bind_parameter_count(stmt.get()) > 1) stmt.BindInteger(2, number);
  if (stmt.Step() != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return true;
}

}  // namespace

std::string NewSessionToken() {
  unsigned char random[kTokenBytes];
  randombytes_buf(random, sizeof random);
  std::string token = Hex(random, sizeof random);
  sodium_memzero(random, sizeof random);
  return token;
}

std::string SessionKeyOf(std::string_view token) {
  if (token.size() != kTokenBytes * 2 || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return {};
  }
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return Hex(hash, sizeof hash);
}

int64_t SessionClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SessionCheck CheckSession(Database& db, const std::string& key, int64_t idleMs, std::string& operatorId,
                          int64_t& lastRequestMs, std::string& error) {
  Statement stmt = db.Reuse(
      "SELECT H.CZY, H.HDSJ FROM tCZYHH H JOIN tCZY C ON C.CZY = H.CZY WHERE H.LPHASH = ?", error);
  if (!stmt) return SessionCheck::Failed;
  stmt.BindText(1, key);
  const int rc = stmt.Step();
  if (rc == SQLITE_DONE) return SessionCheck::Ended;
  if (rc != SQLITE_ROW) {
    error = db.LastError();
    return SessionCheck::Failed;
  }
  lastRequestMs = stmt.Integer(1);
  if (SessionClockMs() - lastRequestMs > idleMs) return SessionCheck::Ended;
  operatorId = std::string(stmt.Text(0));
  return SessionCheck::Live;
}

bool RecordSession(Database& db, const std::string& key, std::string_view operatorId, int64_t idleMs,
                   std::string& error) {
  const int64_t now = SessionClockMs();
  WriteTransaction transaction(db);
  if (!transaction.Begin(error) ||
      !Run(db, "DELETE FROM tCZYHH WHERE LPHASH = ?1 OR HDSJ < ?2", key, now - idleMs, error)) {
    return false;
  }
  Statement insert = db.Prepare("INSERT INTO tCZYHH (LPHASH, CZY, DLSJ, HDSJ) VALUES (?1, ?2, ?3, ?3)", error);
  if (!insert) return false;
  insert.BindText(1, key);
  insert.BindText(2, operatorId);
  insert.BindInteger(3, now);
  if (insert.Step() != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return transaction.Commit(error);
}

bool TouchSession(Database& db, const std::string& key, std::string& error) {
  return Run(db, "UPDATE tCZYHH SET HDSJ = ?2 WHERE LPHASH = ?1", key, SessionClockMs(), error);
}

bool DeleteSession(Database& db, const std::string& key, std::string& error) {
  return Run(db, "DELETE FROM tCZYHH WHERE LPHASH = ?", key, 0, error);
}

bool DeleteOperatorSessions(Database& db, std::string_view operatorId, std::string& error) {
  return Run(db, "DELETE FROM tCZYHH WHERE CZY = ?", operatorId, 0, error);
}

bool CarriedSessions::Carry(const std::string& key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(key).second;
}

void CarriedSessions::Drop(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

}  // namespace movara::server
