#pragma once
// The back-end engine: a comm::Service over one database (store/Store.h).
// Each session has its own connections (one read-only for look-ups and the
// dictionary, one for the statements of request 400001, one read-write for
// registrations), so sessions work in parallel.

#include "platform/comm/Service.h"

#include <cstddef>
#include <memory>
#include <string>

namespace movara::server {

namespace store {
class Store;  // store/Store.h, which GBK-compiled code cannot include (<chrono>)
}

struct EngineOptions {
  // Running time allowed to one statement of request 400001, in
  // milliseconds (the command line gives seconds).
  int statementMilliseconds = 60 * 1000;
  // Memory one statement may hold, its temporary storage included.
  size_t statementMemoryBytes = 256u << 20;
  // A session without a request for this long is over.
  int idleSeconds = 900;
  // Aim for the row bytes of one streamed package.
  size_t packageBytes = 64 * 1024;
};

struct EngineState;

class Engine : public comm::Service {
 public:
  // Null with the reason in `error` when the database is missing or is not
  // of this schema. `location` as for store::OpenStore (Factory.h).
  static std::shared_ptr<Engine> Open(const std::string& location, const EngineOptions& options, std::string& error);
  static std::shared_ptr<Engine> Open(std::shared_ptr<store::Store> store, const EngineOptions& options,
                                      std::string& error);

  std::unique_ptr<comm::ServiceSession> OpenSession(const std::string& peer) override;
  std::unique_ptr<comm::ServiceSession> ResumeSession(const std::string& token, const std::string& peer) override;

  // Ends the statements that run and refuses new requests, so that a
  // server can stop at once. Changes already committed stay.
  void Stop();

  explicit Engine(std::shared_ptr<EngineState> state);
  ~Engine() override;

 private:
  std::shared_ptr<EngineState> state_;
};

}  // namespace movara::server
