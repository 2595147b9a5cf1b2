#pragma once
// The state of one session that the request handlers work with: who is
// logged in, with which branches, and the session's own connections.

#include "server/EngineState.h"
#include "server/store/Store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

class JournalEntry;  // ledger/Journal.h

class SessionContext {
 public:
  SessionContext(std::shared_ptr<EngineState> engine, std::string peer)
      : engine_(std::move(engine)), peer_(std::move(peer)) {}

  EngineState& engine() const { return *engine_; }
  const std::string& peer() const { return peer_; }

  // Opened on first use (and again when lost), valid until the next call
  // of the same accessor; null with the reason in `error` when that fails.
  store::Connection* Reader(std::string& error);
  store::Connection* Writer(std::string& error);
  // The connection for the statements of request 400001, which see only
  // the rows of the operator's branches.
  store::QueryConnection* Queries(std::string& error);
  // One of the connections shared by requests before login (ReaderPool.h).
  ReaderPool::Lease LoginReader(std::string& error);

  // Arms `check` on the writer (store::Connection::ArmCheck; false where
  // the engine cannot). While it is armed, Writer() keeps that connection,
  // even lost (its statements then fail), so that the check stays with the
  // transactions it guards. DisarmWriterCheck: true when its verdict was
  // given.
  bool ArmWriterCheck(std::unique_ptr<store::Query> check, store::Connection::CheckVerdict verdict);
  bool DisarmWriterCheck();

  bool LoggedIn() const { return !operator_.empty(); }
  const std::string& Operator() const { return operator_; }
  const std::vector<std::string>& Branches() const { return branches_; }
  bool Permits(std::string_view branch) const;

  void LogIn(std::string operatorId, std::vector<std::string> branches);
  void LogOut();
  // The operator's branches as read anew at each request, so that a change
  // made while the session lasts holds from its next request on.
  void SetBranches(std::vector<std::string> branches);

  // The batch the session has open (tCGPC), as its row said at this
  // request's check; its registrations and deletions are journaled with it.
  const std::optional<int64_t>& Batch() const { return batch_; }
  void SetBatch(std::optional<int64_t> batch) { batch_ = batch; }

  // The journal row of the request being answered (203306, 203307); null
  // for other requests. Set by the engine for the time of one request.
  JournalEntry* Journal() const { return journal_; }
  void SetJournal(JournalEntry* entry) { journal_ = entry; }

  // The key of the session's token (SessionTokens.h); empty before login.
  const std::string& SessionKey() const { return sessionKey_; }
  void SetSessionKey(std::string key) { sessionKey_ = std::move(key); }

 private:
  std::shared_ptr<EngineState> engine_;
  std::string peer_;
  std::string operator_;
  std::vector<std::string> branches_;
  std::optional<int64_t> batch_;
  JournalEntry* journal_ = nullptr;
  std::string sessionKey_;
  std::unique_ptr<store::Connection> reader_;
  std::unique_ptr<store::Connection> writer_;
  bool writerArmed_ = false;
  std::unique_ptr<store::QueryConnection> queries_;
};

}  // namespace movara::server
