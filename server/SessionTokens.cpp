/*
 * Makes session tokens, keeps the rows that stand for them in the database, and tracks which
 * sessions are carried in this process. A token is hashed to a key, and the other functions work
 * with that key or with the operator. RecordSession writes the row, CheckSession reads it and
 * judges its age, and TouchSession renews its time. CarriedSessions is separate from the database:
 * a set of keys under a mutex, shared by the threads that serve connections.
 */
#include "server/SessionTokens.h"

#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <sodium.h>

#include <chrono>

namespace movara::server {

namespace {

constexpr size_t kTokenBytes = 32;

std::string Hex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex also writes a closing zero, so 32 bytes need 65 characters; pop_back then
  // leaves 64.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

}  // namespace

std::string NewSessionToken() {
  unsigned char random[kTokenBytes];
  randombytes_buf(random, sizeof random);
  std::string token = Hex(random, sizeof random);
  // Unlike a plain memset, this wipe is not optimized away.
  sodium_memzero(random, sizeof random);
  return token;
}

std::string SessionKeyOf(std::string_view token) {
  // Only lower case passes, as Hex writes it. The hash is taken over the 64 characters, not the 32
  // bytes they spell, so the same token in upper case would give another key.
  if (token.size() != kTokenBytes * 2 || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return {};
  }
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return Hex(hash, sizeof hash);
}

int64_t SessionClockMs() {
  // The times are stored and compared across processes, which a steady clock with its arbitrary
  // starting point would not allow.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SessionCheck CheckSession(store::Connection& db, const std::string& key, int64_t idleMs, SessionRow& session,
                          std::string& error) {
  std::unique_ptr<store::Query> rows = SessionCheckQuery(db, key, error);
  return rows ? ReadSessionCheck(*rows, idleMs, session, error) : SessionCheck::Failed;
}

// The inner join on tCZY makes a session vanish with its operator, while the left join keeps an
// operator without branches. ReadSessionCheck reads the columns by position, so the two must
// change together.
std::unique_ptr<store::Query> SessionCheckQuery(store::Connection& db, const std::string& key, std::string& error) {
  // One row per branch of the operator, or one with a NULL branch.
  std::unique_ptr<store::Query> rows = db.Reuse(
      "SELECT H.CZY, H.HDSJ, Y.YYB, H.PCH FROM tCZYHH H JOIN tCZY C ON C.CZY = H.CZY"
      " LEFT JOIN tCZYYYB Y ON Y.CZY = H.CZY WHERE H.LPHASH = ? ORDER BY Y.YYB",
      error);
  if (rows) rows->BindText(1, key);
  return rows;
}

SessionCheck ReadSessionCheck(store::Query& rows, int64_t idleMs, SessionRow& session, std::string& error) {
  session = {};
  bool found = false;
  store::Step step;
  while ((step = rows.Next()) == store::Step::Row) {
    if (!found) {
      session.operatorId = std::string(rows.Text(0));
      session.lastRequestMs = rows.Integer(1);
      if (!rows.IsNull(3)) session.batch = rows.Integer(3);
      found = true;
    }
    if (!rows.IsNull(2)) session.branches.emplace_back(rows.Text(2));
  }
  // Tested before anything else, since a failure midway leaves a partial list of branches that
  // must not pass as a live session.
  if (step == store::Step::Failed) {
    error = rows.Error();
    return SessionCheck::Failed;
  }
  // An age of exactly idleMs is still live.
  if (!found || SessionClockMs() - session.lastRequestMs > idleMs) return SessionCheck::Ended;
  return SessionCheck::Live;
}

bool RecordSession(store::Connection& db, const std::string& key, std::string_view operatorId, int64_t idleMs,
                   std::string& error) {
  const int64_t now = SessionClockMs();
  store::WriteTransaction transaction(db);
  // With now at 1000000 and idleMs at 600000, rows last used before 400000 go, the same bound
  // ReadSessionCheck applies. A failing step ends the chain before the commit.
  return transaction.Begin(error) &&
         store::Run(db, "DELETE FROM tCZYHH WHERE LPHASH = ?1 OR HDSJ < ?2", {key, now - idleMs}, error) &&
         store::Run(db, "INSERT INTO tCZYHH (LPHASH, CZY, DLSJ, HDSJ) VALUES (?1, ?2, ?3, ?3)", {key, operatorId, now},
                    error) &&
         transaction.Commit(error);
}

namespace {

// A change of a session's row in a write transaction of its own, so that
// it takes its turn among the other writers (SQLite's writer queue).
bool ChangeSessionRow(store::Connection& db, std::string_view sql, std::initializer_list<store::Value> values,
                      std::string& error) {
  // Compiled before the transaction begins, so that the write lock is not held meanwhile and a
  // statement that fails to compile begins none.
  std::unique_ptr<store::Query> change = db.Reuse(sql, error);
  store::WriteTransaction transaction(db);
  return change && transaction.Begin(error) && transaction.CommitAfter(*change, values, error);
}

}  // namespace

bool TouchSession(store::Connection& db, const std::string& key, std::string& error) {
  return ChangeSessionRow(db, "UPDATE tCZYHH SET HDSJ = ?2 WHERE LPHASH = ?1", {key, SessionClockMs()}, error);
}

bool DeleteSession(store::Connection& db, const std::string& key, std::string& error) {
  return ChangeSessionRow(db, "DELETE FROM tCZYHH WHERE LPHASH = ?", {key}, error);
}

bool DeleteOperatorSessions(store::Connection& db, std::string_view operatorId, std::string& error) {
  return store::Run(db, "DELETE FROM tCZYHH WHERE CZY = ?", {operatorId}, error);
}

bool CarriedSessions::Carry(const std::string& key, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  dropped_.wait_for(lock, patience, [&] { return !keys_.contains(key); });
  // Still under the lock of the wait, so of two connections waiting for one key only one inserts
  // it. After a timeout the key is still there and insert reports false.
  return keys_.insert(key).second;
}

void CarriedSessions::Drop(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    keys_.erase(key);
  }
  // Waiters for different keys share this condition; waking just one could pick a waiter whose key
  // is still carried.
  dropped_.notify_all();
}

}  // namespace movara::server
