/*
 * Opens the engine over a database and sends each session's requests to their handlers.
 * Engine::Open checks the options, plans memory, proves the tables readable and fills one
 * EngineState, which the sessions share. A request passes through ClientSession::Handle: the stop
 * flag, the check of its texts, login and logout, then the route table, whose flags pick the way
 * to the handler. Reading routes have session and branch checked here; writing routes leave that
 * to HandleWithSessionCheck, and journaled ones are wrapped in a JournalEntry as well.
 */
#include "server/Engine.h"

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/EngineState.h"
#include "server/Log.h"
#include "server/RequestFields.h"
#include "server/ServerMemory.h"
#include "server/Sessions.h"
#include "server/handlers/Handlers.h"
#include "server/ledger/Journal.h"
#include "server/store/Factory.h"

#include <array>
#include <optional>

namespace movara::server {

namespace {

struct Route {
  int32_t function;
  Answer (*handler)(SessionContext&, const comm::Request&);
  bool needsBranch;  // refused to an operator without a permitted branch
  bool writes;       // its handler works in write transactions (HandleWithSessionCheck)
  bool journaled;    // every answer has its row in the journal (ledger/Journal.h)
};

// Handle uses the first row with the request's number. A new handler that writes must set
// `writes`, or it runs without HandleWithSessionCheck.
constexpr std::array<Route, 10> kRoutes = {{
    {comm::kFnPermittedBranches, HandlePermittedBranches, false, false, false},
    {comm::kFnDepositoryBank, HandleDepositoryBank, true, false, false},
    {comm::kFnSqlQuery, HandleSqlQuery, true, false, false},
    {comm::kFnRegister, HandleRegister, true, true, true},
    {comm::kFnUnregister, HandleUnregister, true, true, true},
    {comm::kFnDictionary, HandleDictionary, false, false, false},
    {comm::kFnAccountCheck, HandleAccountCheck, true, false, false},
    {comm::kFnOpenBatch, HandleOpenBatch, true, true, false},
    {comm::kFnCloseBatch, HandleCloseBatch, true, true, false},
    {comm::kFnLedger, HandleLedger, true, false, false},
}};

// The data areas of request 400001 and their tables, in the order in which
// a column name is looked up (ColumnTypes.h).
struct AreaTables {
  const char* area;
  std::array<const char*, 3> tables;
};
// Unused places are null and skipped when opening. In ACCOUNT a column name found in both tZJZH
// and tYZZZDY takes the type of tZJZH.
constexpr std::array<AreaTables, 2> kAreas = {{
    {"ACCOUNT", {"tZJZH", "tYZZZDY", "tCGZHDY"}},
    {"CUSTOMER", {"tKHXX", nullptr, nullptr}},
}};

// The tables every request or the login needs, besides the data areas;
// checked when opening. A missing dictionary table only costs that table
// (Dictionary.cpp).
constexpr std::array<const char*, 8> kRequiredTables = {"tCZY",      "tCZYYYB", "tCZYHH",   "tCGYH",
                                                        "tCGZHDYSC", "tCGPC",   "tCGPCYYB", "tCGZHRZ"};

class ClientSession : public comm::ServiceSession {
 public:
  ClientSession(std::shared_ptr<EngineState> engine, std::string peer) : context_(std::move(engine), std::move(peer)) {}

  ~ClientSession() override {
    LogLine("session closed peer=" + LogSafe(context_.peer()) +
            (context_.LoggedIn() ? " operator=" + context_.Operator() : std::string()));
    ReleaseSession(context_);
  }

  SessionContext& context() { return context_; }

  Answer Handle(const comm::Request& request) override {
    if (context_.engine().stopping) return Refuse(kCodeShuttingDown, "后台正在停止,请稍后重新连接");
    // Before any handler reads a field: a malformed one is refused as it
    // came, the session left as it was.
    if (std::optional<Refusal> refusal = CheckRequestTexts(request)) return Refuse(*refusal);
    // Both stay outside the route table, whose loop refuses a session that is not logged in.
    if (request.function == comm::kFnLogin) return HandleLogin(context_, request);
    if (request.function == comm::kFnLogout) return HandleLogout(context_, request);
    for (const Route& route : kRoutes) {
      if (route.function != request.function) continue;
      if (!context_.LoggedIn()) return Refuse(kCodeNotLoggedIn, "尚未登录,请先登录后台");
      // Tested before `writes`: the journaled routes set both flags and would otherwise run
      // without their journal entry.
      if (route.journaled) return HandleJournaled(route, request);
      if (route.writes) return HandleWithSessionCheck(context_, request, route.handler, route.needsBranch);
      if (Answer ended = KeepSessionAlive(context_)) return ended;
      if (route.needsBranch) {
        if (Answer refused = RefuseWithoutBranch(context_)) return refused;
      }
      return route.handler(context_, request);
    }
    return Refuse(kCodeUnknownFunction, "未知的功能号" + std::to_string(request.function));
  }

  size_t MaxRequestBytes() const override {
    return context_.LoggedIn() ? kMaxRequestAfterLogin : kMaxRequestBeforeLogin;
  }

  bool Authenticated() const override { return context_.LoggedIn(); }

  // The context holds a plain pointer to `entry`, a local, so it is reset before `entry` goes.
  // Finish gets refusals as well as successes, and its result is what the caller receives.
  Answer HandleJournaled(const Route& route, const comm::Request& request) {
    JournalEntry entry(context_, request);
    context_.SetJournal(&entry);
    Answer answer = HandleWithSessionCheck(context_, request, route.handler, route.needsBranch);
    context_.SetJournal(nullptr);
    return entry.Finish(context_, std::move(answer));
  }

  SessionContext context_;
};

}  // namespace

Engine::Engine(std::shared_ptr<EngineState> state) : state_(std::move(state)) {}

Engine::~Engine() = default;

std::shared_ptr<Engine> Engine::Open(const std::string& location, const EngineOptions& options, std::string& error) {
  std::shared_ptr<store::Store> store = store::OpenStore(location, error);
  return store ? Open(std::move(store), options, error) : nullptr;
}

std::shared_ptr<Engine> Engine::Open(std::shared_ptr<store::Store> store, const EngineOptions& options,
                                     std::string& error) {
  if (options.statementMilliseconds < 1 || options.packageBytes < 1 || options.statementMemoryBytes < 1 ||
      options.idleSeconds < 1 || options.connections < 1 || options.queryConnections < 1) {
    error = "statement time, statement memory, idle time, package size, connections and query connections must be "
            "positive";
    return nullptr;
  }
  auto state = std::make_shared<EngineState>();
  MemoryPlan plan;
  if (!PlanMemory(options, state->throttle.ChecksAtOnce(), EngineState::kLoginReaders, plan, error)) return nullptr;
  // The bounds are set before the writer, reader and query connections are opened below, so that
  // none of them precedes the memory plan.
  store->Bound(plan.Bounds(options.queryConnections));
  state->store = std::move(store);
  state->options = options;
  if (!state->gate.Open(options, error)) return nullptr;
  // Opening the writer once proves the database writable (and puts an
  // SQLite file in WAL mode).
  if (!state->store->OpenWriter(error)) return nullptr;
  std::unique_ptr<store::Connection> db = state->store->OpenReader(error);
  if (!db) return nullptr;
  for (const AreaTables& area : kAreas) {
    DataArea& added = state->areas.emplace_back();
    added.name = area.area;
    for (const char* table : area.tables) {
      if (table != nullptr && !added.tables.AddTable(*db, table, error)) return nullptr;
    }
  }
  // Filled only to prove that each table can be read; the catalog itself is dropped when Open
  // returns.
  ColumnCatalog others;
  for (const char* table : kRequiredTables) {
    if (!others.AddTable(*db, table, error)) {
      error += " (a database of an older version: create it anew with movara-server init)";
      return nullptr;
    }
  }
  // A catalog of its own, though ACCOUNT lists the table too: there a name shared with tZJZH or
  // tYZZZDY has the type of that earlier table.
  if (!state->correspondences.AddTable(*db, "tCGZHDY", error)) return nullptr;
  if (!state->store->OpenQueries(error)) return nullptr;
  LogMissingDictionaryTables(*db);
  LogLine("memory of " + std::to_string(options.serverMemoryBytes >> 20) + " MiB: " + plan.Text());
  return std::make_shared<Engine>(std::move(state));
}

// The flag goes up first, so that a request arriving while waiting logins are being woken is
// already refused.
void Engine::Stop() {
  state_->stopping = true;
  state_->throttle.Stop();
  state_->logins.Stop();
}

// The session gets its own share of the state, which thus outlives the Engine while a session
// remains.
std::unique_ptr<comm::ServiceSession> Engine::OpenSession(const std::string& peer) {
  LogLine("session opened peer=" + LogSafe(peer));
  return std::make_unique<ClientSession>(state_, peer);
}

std::unique_ptr<comm::ServiceSession> Engine::ResumeSession(const std::string& token, const std::string& peer) {
  auto session = std::make_unique<ClientSession>(state_, peer);
  std::string reason;
  // The qualifier picks the free function, which the member of the same name would hide. On
  // refusal the new session is destroyed, which logs "session closed" and calls ReleaseSession;
  // the caller sees only null, and the reason goes to the log.
  if (!server::ResumeSession(session->context(), token, reason)) {
    LogLine("session resume refused peer=" + LogSafe(peer) + ": " + reason);
    return nullptr;
  }
  LogLine("session resumed operator=" + session->context().Operator() + " peer=" + LogSafe(peer));
  return session;
}

}  // namespace movara::server
