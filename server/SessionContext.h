#pragma once
// The state of one session that the request handlers work with: who is
// logged in, with which branches, and the session's own connections.

#include "server/BranchFilter.h"
#include "server/Database.h"
#include "server/EngineState.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

class SessionContext {
 public:
  SessionContext(std::shared_ptr<EngineState> engine, std::string peer)
      : engine_(std::move(engine)), peer_(std::move(peer)) {}

  EngineState& engine() const { return *engine_; }
  const std::string& peer() const { return peer_; }

  // Opened on first use; null with the reason in `error` when that fails.
  std::shared_ptr<Database> Reader(std::string& error);
  Database* Writer(std::string& error);
  // The connection for the statements of request 400001, which see only
  // the rows of the operator's branches.
  const BranchFilter* Queries(std::string& error);

  bool LoggedIn() const { return !operator_.empty(); }
  const std::string& Operator() const { return operator_; }
  const std::vector<std::string>& Branches() const { return branches_; }
  bool Permits(std::string_view branch) const;

  void LogIn(std::string operatorId, std::vector<std::string> branches);
  void LogOut();
  // Reads the operator's branches anew: a change made while the session
  // lasts holds from its next request on.
  bool RefreshBranches(std::string& error);

  // The key of the session's token (SessionTokens.h); empty before login.
  const std::string& SessionKey() const { return sessionKey_; }
  void SetSessionKey(std::string key) { sessionKey_ = std::move(key); }

 private:
  void SetBranches(std::vector<std::string> branches);

  std::shared_ptr<EngineState> engine_;
  std::string peer_;
  std::string operator_;
  std::vector<std::string> branches_;
  std::string sessionKey_;
  std::shared_ptr<Database> reader_;  // shared with the answers that stream from it
  std::unique_ptr<Database> writer_;
  std::unique_ptr<BranchFilter> queries_;
};

}  // namespace movara::server
