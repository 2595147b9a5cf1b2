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

// Which statements request 400001 runs. Only AllowList serves operators;
// the others take down walls so that tests can try the ones behind.
enum class Admission {
  AllowList,   // shapes on the allow-list, checked for their constructs, run with their literals bound
  Constructs,  // any shape whose constructs pass the check (the allow-list off)
  FilterOnly,  // any statement as sent, before the branch filter, the guard and the bounds alone
};

struct EngineOptions {
  Admission admission = Admission::AllowList;
  // Shapes request 400001 runs besides the module's own, one a line as in
  // the file of `serve --allowed-statements` (shapes/AllowList.h).
  std::string extraShapes;
  std::string extraShapesOrigin = "the allowed statements";
  // Running time allowed to one statement of request 400001, in
  // milliseconds (the command line gives seconds).
  int statementMilliseconds = 60 * 1000;
  // Memory one statement may hold, its temporary storage included.
  size_t statementMemoryBytes = 256u << 20;
  // A session without a request for this long is over.
  int idleSeconds = 900;
  // Aim for the row bytes of one streamed package.
  size_t packageBytes = 64 * 1024;
  // What the whole server may hold (ServerMemory.h): the connections it
  // serves at once with their buffers and database connections, the
  // password checks, and every statement that runs.
  size_t serverMemoryBytes = 1024u << 20;
  int connections = 256;
  // On a database server (PostgreSQL): the statements of request 400001
  // that run at once, each on a connection of its own.
  int queryConnections = 8;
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
