#pragma once
// Session tokens. A login gives the client a token of 32 random bytes (64
// hex characters); the database keeps only its SHA-256, the session's key,
// with the operator and the time of the session's last request (tCZYHH).
// So another process (movara-server operator) can end an operator's
// sessions, and a session is over for every server once its row is gone.

#include "server/store/Store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace movara::server {

std::string NewSessionToken();
// The key of a token; empty for a text that is no token.
std::string SessionKeyOf(std::string_view token);

// Milliseconds since 1970: the clock sessions are timed by, shared by the
// processes on one database.
int64_t SessionClockMs();

enum class SessionCheck { Live, Ended, Failed };

// What a live session's row says, with its operator's branches as they
// stand now (in code order).
struct SessionRow {
  std::string operatorId;
  int64_t lastRequestMs = 0;
  std::vector<std::string> branches;
  std::optional<int64_t> batch;  // the batch the session has open (tCGPC)
};

// Live with the session's row when it is there, its operator still exists
// and the last request is no more than `idleMs` ago. One statement, so that
// the check every request makes costs one round trip to the database.
SessionCheck CheckSession(store::Connection& db, const std::string& key, int64_t idleMs, SessionRow& session,
                          std::string& error);
// The two halves of CheckSession, for a check sent ahead: its statement
// compiled on `db` and bound (null with the reason), and what its rows say.
std::unique_ptr<store::Query> SessionCheckQuery(store::Connection& db, const std::string& key, std::string& error);
SessionCheck ReadSessionCheck(store::Query& rows, int64_t idleMs, SessionRow& session, std::string& error);

// A new session's row; the rows of sessions idle longer than `idleMs` go.
bool RecordSession(store::Connection& db, const std::string& key, std::string_view operatorId, int64_t idleMs,
                   std::string& error);
// Notes a request now.
bool TouchSession(store::Connection& db, const std::string& key, std::string& error);
bool DeleteSession(store::Connection& db, const std::string& key, std::string& error);
// Ends every session of the operator (inside the caller's transaction).
bool DeleteOperatorSessions(store::Connection& db, std::string_view operatorId, std::string& error);

// The sessions a connection of this server carries: a session is carried
// by one connection at a time.
class CarriedSessions {
 public:
  // False when another connection still carries it after `patience`: a
  // client that reconnects after its connection broke may come back
  // before this server has seen the old connection close.
  bool Carry(const std::string& key, std::chrono::milliseconds patience = std::chrono::milliseconds(0));
  void Drop(const std::string& key);

 private:
  std::mutex mutex_;
  std::condition_variable dropped_;
  std::unordered_set<std::string> keys_;
};

}  // namespace movara::server
