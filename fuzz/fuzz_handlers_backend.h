#pragma once
// The back-end the request-handler fuzz target talks to: a small demo
// database in a folder of its own (in memory where the system has one),
// removed at exit, and one session logged in once for every input.

#include "platform/comm/Service.h"
#include "server/Engine.h"

#include <filesystem>
#include <memory>

class FuzzBackend {
 public:
  // Made on first use, so that a process that never needs it pays nothing.
  static FuzzBackend& Instance();

  movara::comm::ServiceSession& Session() { return *session_; }
  // Puts back what the last input registered or deleted.
  void Restore();

  FuzzBackend(const FuzzBackend&) = delete;
  FuzzBackend& operator=(const FuzzBackend&) = delete;

 private:
  class Snapshot;

  FuzzBackend();
  ~FuzzBackend();

  std::filesystem::path directory_;
  std::shared_ptr<movara::server::Engine> engine_;
  std::unique_ptr<movara::comm::ServiceSession> session_;
  std::unique_ptr<Snapshot> snapshot_;
};
