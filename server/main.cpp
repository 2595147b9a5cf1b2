// movara-server: creates demo databases, manages operators and serves the
// back-end over TCP. Passwords come only from the environment variable
// MOVARA_PASSWORD.

#include "platform/comm/SocketIo.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/Tls.h"
#include "server/Engine.h"
#include "server/Log.h"
#include "server/Operators.h"
#include "server/StatementsCommand.h"
#include "server/demo/DemoData.h"
#include "server/ledger/LedgerCommands.h"
#include "server/store/Factory.h"

#include <malloc.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using movara::server::LogLine;

// A loopback address, so `serve` without --listen needs neither TLS nor --insecure-plaintext.
constexpr const char* kDefaultListen = "127.0.0.1:7460";
constexpr const char* kPasswordVariable = "MOVARA_PASSWORD";

constexpr const char* kUsage =
    "usage:\n"
    "  movara-server init --db DB --customers N [--seed S] [--operator ID] [--branches CODES]\n"
    "      creates DB (which must not exist) with N demo customers generated from seed S (1)\n"
    "      and the operator ID (demo), permitted every branch unless CODES (comma-separated) names some\n"
    "  movara-server operator --db DB --operator ID --branches CODES\n"
    "      adds the operator or changes an existing one; CODES empty permits no branch\n"
    "  movara-server operator --db DB --operator ID --remove\n"
    "      removes the operator\n"
    "  movara-server serve --db DB [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
    "                      [--insecure-plaintext] [--statement-seconds N] [--statement-memory MIB]\n"
    "                      [--server-memory MIB] [--query-connections N] [--idle-seconds N]\n"
    "                      [--greeting-seconds N] [--login-seconds N] [--send-seconds N]\n"
    "                      [--max-connections N] [--allowed-statements FILE]\n"
    "                      [--insecure-statement-gate constructs|filter]\n"
    "      serves the back-end; --listen defaults to 127.0.0.1:7460 (loopback only). Another\n"
    "      address needs TLS (--tls-cert, --tls-key: PEM files) or --insecure-plaintext; a\n"
    "      certificate that is expired or not yet valid is refused.\n"
    "      Bounds: one SQL statement's running time (default 60 s) and memory (256 MiB), the\n"
    "      whole server's memory (1024 MiB), on PostgreSQL the statements running at once (8),\n"
    "      a session without requests (900 s), the greeting (10 s), logging in after the\n"
    "      connect (10 s), sending a request or taking an answer frame (60 s), connections at\n"
    "      once (256; a quarter of them, four per address, for connections not logged in).\n"
    "      SQL statements run only when their shape is the module's or one of FILE (one shape a\n"
    "      line). For tests of the walls behind that gate, on loopback only: constructs admits\n"
    "      any shape whose constructs pass, filter any statement the branch filter and its guard\n"
    "      pass\n"
    "  movara-server statements --shape\n"
    "      prints the shape of the SQL statement on standard input, to review and add to FILE\n"
    "  movara-server report --db DB [--branches CODES] [--format text|csv|json] [--part branches|banks|batches]\n"
    "      where the migration stands: per branch, per branch and bank, per batch (JSON: all three)\n"
    "  movara-server journal --db DB [--fund-account Z] [--batch N] [--since YYYY-MM-DD] [--format text|csv|json]\n"
    "      the journal of registrations and deletions, in time order (times UTC)\n"
    "DB is the path of an SQLite file, or a PostgreSQL database: postgresql://[USER@]HOST[:PORT]/NAME\n"
    "(or postgresql:///NAME?host=SOCKET-FOLDER), whose role USER owns the schema movara; the\n"
    "role's password comes from MOVARA_PG_PASSWORD (or a password file), never from the URI.\n"
    "The operator's password is read from the environment variable MOVARA_PASSWORD\n"
    "(required for a new operator; for an existing one it replaces the password when set).\n";

// Options that take no value.
constexpr std::string_view kFlags[] = {"insecure-plaintext", "remove", "shape"};

// How long a stop may take before the server ends without the connections
// that have not ended yet.
constexpr std::chrono::milliseconds kStopGrace{1500};

// Heaps the C library keeps for the threads: memory one statement freed
// serves the next wherever it runs. Without a bound, glibc makes up to
// eight per core, each keeping the high-water mark of the statements that
// ran in it, and the server's resident memory passes its budget by far.
constexpr int kMallocArenas = 4;

// File descriptors one connection may hold: its socket and two database
// connections of two files each, with room to spare.
constexpr int kDescriptorsPerConnection = 6;
// Added once for the whole process, on top of the share of each connection.
constexpr int kDescriptorsBesides = 64;

// A certificate that ends sooner is told of in the log when serving starts.
constexpr double kCertificateWarningDays = 30;
constexpr double kSecondsPerDay = 24 * 60 * 60;

// Status 2 means the command line was wrong, and the usage follows the message; Failure returns 1
// for a command that was understood but did not succeed.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "movara-server: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "movara-server: %s\n", message.c_str());
  return 1;
}

// "--name value" pairs and flags (kFlags); false with a message for
// anything else.
bool ParseOptions(int argc, char** argv, int first, std::map<std::string, std::string>& options, std::string& error) {
  for (int i = first; i < argc; ++i) {
    const std::string name = argv[i];
    // rfind from position 0 can match only at the start, so this tests for the prefix.
    if (name.rfind("--", 0) != 0) {
      error = "unexpected argument " + name;
      return false;
    }
    // A flag is stored with an empty value, so the commands test for its presence and not for its
    // text.
    if (std::find(std::begin(kFlags), std::end(kFlags), name.substr(2)) != std::end(kFlags)) {
      options[name.substr(2)] = "";
      continue;
    }
    if (i + 1 >= argc) {
      error = "option " + name + " needs a value";
      return false;
    }
    // Takes the next argument as it stands and steps over it. An empty value is therefore
    // possible, as in --branches "", and when an option is repeated the last value counts.
    options[name.substr(2)] = argv[++i];
  }
  return true;
}

// Each command passes its own list, so an option that belongs to another command is refused
// instead of being silently ignored.
bool Known(const std::map<std::string, std::string>& options, std::initializer_list<std::string_view> allowed,
           std::string& error) {
  for (const auto& [name, value] : options) {
    bool found = false;
    for (std::string_view candidate : allowed) found = found || candidate == name;
    if (!found) {
      error = "unknown option --" + name;
      return false;
    }
  }
  return true;
}

// The whole text must be the number: "12x", " 5", "+5" and an empty text fail, as does a number
// too large for the type, or a minus sign for an unsigned one. After "12x" `value` already holds
// 12, so callers must not use it on false.
template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The password from the environment, or empty.
std::string Password() {
  // A variable that is not set and one that is empty look the same to the callers.
  const char* value = std::getenv(kPasswordVariable);
  return value ? value : "";
}

// sodium_memzero is used because a compiler may drop a plain memset of memory that is not read
// again. The string keeps its length and then holds zeros.
void Wipe(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

// Checks the options, the password and the path before it creates anything. Once the database
// exists, a failure to set the operator removes it again, so that the same command can be
// repeated.
int Init(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "customers", "seed", "operator", "branches"}, error)) return UsageError(error);
  for (const char* required : {"db", "customers"}) {
    if (!options.count(required)) return UsageError(std::string("init needs --") + required);
  }
  const std::string& path = options.at("db");
  // The demo's seed and operator unless others are named.
  const std::string seedText = options.count("seed") ? options.at("seed") : "1";
  const std::string operatorId = options.count("operator") ? options.at("operator") : "demo";
  int64_t customers = 0;
  uint64_t seed = 0;
  if (!ParseNumber(options.at("customers"), customers)) return UsageError("--customers needs a whole number");
  if (!ParseNumber(seedText, seed)) return UsageError("--seed needs a non-negative whole number");
  std::string password = Password();
  // Asked for before the database is made, since the operator is set only after what may be a long
  // generation.
  if (password.empty()) return Failure(std::string(kPasswordVariable) + " is not set: it gives the operator's password");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return Failure("database file " + path + " already exists; init never overwrites one");

  const auto start = std::chrono::steady_clock::now();
  if (!movara::server::CreateDemoDatabase(path, customers, seed, error)) {
    Wipe(password);
    return Failure(error);
  }
  std::string branches;
  // Presence is what counts: --branches "" permits no branch, while leaving the option out permits
  // all that the new database has.
  const bool named = options.count("branches") != 0;
  if (named) branches = options.at("branches");
  // AllBranchCodes runs only when no branches were named, and fills `branches` for SetOperator. If
  // it fails, SetOperator is not called and `error` keeps its reason.
  const bool done = (named || movara::server::AllBranchCodes(path, branches, error)) &&
                    movara::server::SetOperator(path, operatorId, password, branches, error);
  // Wiped before the result is looked at, so success and failure both pass through it.
  Wipe(password);
  if (!done) {
    // The removal reports into a string of its own, so that `error` still tells why the operator
    // could not be set.
    std::string ignored;
    movara::server::store::RemoveStore(path, ignored);
    return Failure(error);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("created %s: %lld customers, operator %s (branches %s), %.1f s\n", path.c_str(),
              static_cast<long long>(customers), operatorId.c_str(),
              branches.empty() ? "none" : branches.c_str(), seconds);
  return 0;
}

// Accepts no --branches: giving it together with --remove is a usage error, not something quietly
// dropped.
int RemoveOperator(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "operator", "remove"}, error)) return UsageError(error);
  for (const char* required : {"db", "operator"}) {
    if (!options.count(required)) return UsageError(std::string("operator needs --") + required);
  }
  // The qualified name reaches the server's function; unqualified, the call would find this one,
  // which takes only the options.
  if (!movara::server::RemoveOperator(options.at("db"), options.at("operator"), error)) return Failure(error);
  std::printf("operator %s removed\n", options.at("operator").c_str());
  return 0;
}

// --remove decides first which of the two forms applies, since they allow different options.
int Operator(const std::map<std::string, std::string>& options) {
  if (options.count("remove")) return RemoveOperator(options);
  std::string error;
  if (!Known(options, {"db", "operator", "branches"}, error)) return UsageError(error);
  // --branches must be present even when only the password is to change, because the list given is
  // handed on as the operator's branches; an empty list has to be written out.
  for (const char* required : {"db", "operator", "branches"}) {
    if (!options.count(required)) return UsageError(std::string("operator needs --") + required);
  }
  // Unlike in Init, an empty password is not refused here: it is passed on, as an existing
  // operator may be changed without a new one.
  std::string password = Password();
  const bool done = movara::server::SetOperator(options.at("db"), options.at("operator"), password,
                                                options.at("branches"), error);
  const bool passwordChanged = !password.empty();
  Wipe(password);
  if (!done) return Failure(error);
  std::printf("operator %s: branches %s%s\n", options.at("operator").c_str(),
              options.at("branches").empty() ? "none" : options.at("branches").c_str(),
              passwordChanged ? ", password set" : "");
  return 0;
}

// A positive whole number option into `value` (left alone when absent).
template <typename Number>
bool PositiveOption(const std::map<std::string, std::string>& options, const char* name, Number& value,
                    std::string& error) {
  // An absent option counts as success and leaves the caller's default in place.
  if (!options.count(name)) return true;
  Number parsed = 0;
  // Parsed into a local first, so a refused text such as "0" or "12x" does not disturb `value`.
  if (!ParseNumber(options.at(name), parsed) || parsed < 1) {
    error = std::string("--") + name + " needs a positive whole number";
    return false;
  }
  value = parsed;
  return true;
}

// Raises the limit of open files as far as allowed; false with the reason
// when it stays below what `connections` need.
bool EnoughDescriptors(int connections, std::string& error) {
  rlimit limit{};
  // When the limit cannot be read there is nothing to compare with, and serving goes on.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  // A process may raise its soft limit up to the hard one without special rights.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // Read again because the raise may have failed; the comparison uses the limit really in force.
  getrlimit(RLIMIT_NOFILE, &limit);
  // For 256 connections the connections take 256 * 6 = 1536 and the fixed part 64, so 1600, plus 6
  // for each refusal slot. The cast comes before the multiplication, so the product is formed in
  // rlim_t and not in int.
  const rlim_t needed = static_cast<rlim_t>(connections + movara::comm::TcpListener::kRefusalSlots) *
                            kDescriptorsPerConnection + kDescriptorsBesides;
  if (limit.rlim_cur >= needed) return true;
  error = std::to_string(connections) + " connections need " + std::to_string(needed) +
          " open files, the limit is " + std::to_string(limit.rlim_cur) +
          " (raise it with ulimit -n, or lower --max-connections)";
  return false;
}

// The firm's own statement shapes, checked when the engine opens.
bool ReadAllowedStatements(const std::string& path, movara::server::EngineOptions& options, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // Streaming a buffer that yields no characters sets the failure bit, so an empty file is refused
  // here too.
  if (!file || !(text << file.rdbuf())) {
    error = "cannot read the allowed statements " + path;
    return false;
  }
  // The text is kept unparsed, together with its path as the origin.
  options.extraShapes = text.str();
  options.extraShapesOrigin = path;
  return true;
}

int Statements(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"shape"}, error)) return UsageError(error);
  // The command has a single action, but it must still be named, so a bare `statements` does not
  // sit waiting on standard input.
  if (!options.count("shape")) return UsageError("statements needs --shape");
  return movara::server::PrintShape(stdin, stdout, stderr);
}

// report and journal: their statuses as RunReportCommand's.
int Ledger(int (*command)(const std::map<std::string, std::string>&, std::ostream&, std::string&),
           const std::map<std::string, std::string>& options) {
  std::string error;
  // Status 2 repeats the usage with the message, and anything other than 0 or 2 becomes 1. A
  // failure without a reason is reported as one of writing the output.
  switch (command(options, std::cout, error)) {
    case 0: return 0;
    case 2: return UsageError(error);
    default: return Failure(error.empty() ? "cannot write the output" : error);
  }
}

// Settles all options and refusals first, then blocks the stop signals, opens the engine and
// starts the listener. After that this thread only waits for a signal and shuts down, so a bad
// option or address is reported before the database is opened.
int Serve(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "listen", "tls-cert", "tls-key", "insecure-plaintext", "statement-seconds",
                       "statement-memory", "server-memory", "query-connections", "idle-seconds", "greeting-seconds",
                       "login-seconds", "send-seconds", "max-connections", "allowed-statements",
                       "insecure-statement-gate"},
             error)) {
    return UsageError(error);
  }
  if (!options.count("db")) return UsageError("serve needs --db");
  movara::server::EngineOptions engineOptions;
  movara::comm::ListenerOptions listenerOptions;
  // The options hold bytes and the command line MiB, so the defaults are shifted down by 20 bits
  // and the results back up: 268435456 bytes are 256 MiB. The seconds below are treated likewise
  // with a factor of 1000.
  size_t statementMiB = engineOptions.statementMemoryBytes >> 20;
  size_t serverMiB = engineOptions.serverMemoryBytes >> 20;
  int statementSeconds = engineOptions.statementMilliseconds / 1000;
  // The chain stops at the first bad option, so `error` names that one.
  if (!PositiveOption(options, "statement-seconds", statementSeconds, error) ||
      !PositiveOption(options, "statement-memory", statementMiB, error) ||
      !PositiveOption(options, "server-memory", serverMiB, error) ||
      !PositiveOption(options, "query-connections", engineOptions.queryConnections, error) ||
      !PositiveOption(options, "idle-seconds", engineOptions.idleSeconds, error) ||
      !PositiveOption(options, "greeting-seconds", listenerOptions.greetingSeconds, error) ||
      !PositiveOption(options, "login-seconds", listenerOptions.loginSeconds, error) ||
      !PositiveOption(options, "send-seconds", listenerOptions.sendSeconds, error) ||
      !PositiveOption(options, "max-connections", listenerOptions.maxConnections, error)) {
    return UsageError(error);
  }
  // Checked before the shift below, which could otherwise lose high bits. 1048576 MiB are 2^40
  // bytes, and the server's limit of 16777216 MiB is 2^44.
  if (statementMiB > (size_t{1} << 20)) return UsageError("--statement-memory is in MiB, at most 1048576");
  if (serverMiB > (size_t{1} << 24)) return UsageError("--server-memory is in MiB, at most 16777216");
  engineOptions.statementMemoryBytes = statementMiB << 20;
  engineOptions.serverMemoryBytes = serverMiB << 20;
  // The engine is told the listener's limit, so both work with the same number of connections.
  engineOptions.connections = listenerOptions.maxConnections;
  // Keeps the multiplication below within int: with a 32-bit int the limit is 2147483 seconds, and
  // one more would pass 2147483647 milliseconds.
  if (statementSeconds > std::numeric_limits<int>::max() / 1000) {
    return UsageError("--statement-seconds is at most " + std::to_string(std::numeric_limits<int>::max() / 1000));
  }
  engineOptions.statementMilliseconds = statementSeconds * 1000;
  // --idle-seconds is parsed once into the engine's options; the copy keeps the listener's value
  // the same.
  listenerOptions.idleSeconds = engineOptions.idleSeconds;
  if (options.count("allowed-statements") && !ReadAllowedStatements(options.at("allowed-statements"), engineOptions, error)) {
    return Failure(error);
  }
  if (options.count("insecure-statement-gate")) {
    const std::string& gate = options.at("insecure-statement-gate");
    if (gate != "constructs" && gate != "filter") return UsageError("--insecure-statement-gate is constructs or filter");
    // Only the two names checked above get here, so whatever is not "constructs" is "filter".
    engineOptions.admission =
        gate == "constructs" ? movara::server::Admission::Constructs : movara::server::Admission::FilterOnly;
  }
  const std::string listen = options.count("listen") ? options.at("listen") : kDefaultListen;

  // A map counts a name as 0 or 1, so unequal counts mean that just one of the two was given.
  if (options.count("tls-cert") != options.count("tls-key")) return UsageError("--tls-cert and --tls-key go together");
  if (options.count("tls-cert")) {
    listenerOptions.tls = movara::comm::tls::Context::ForServer(options.at("tls-cert"), options.at("tls-key"), error);
    if (!listenerOptions.tls) return Failure(error);
    // Days as a fraction: 12.9 days left is under the 30 and is logged as 12, since the cast cuts
    // off the rest.
    const double daysLeft = std::difftime(listenerOptions.tls->Expires(), std::time(nullptr)) / kSecondsPerDay;
    if (daysLeft < kCertificateWarningDays) {
      LogLine("warning: the certificate " + options.at("tls-cert") + " expires on " +
              listenerOptions.tls->ExpiryText() + ", in " + std::to_string(static_cast<int>(daysLeft)) +
              " days; clients will refuse it from then on");
    }
  }
  std::string host, reason;
  uint16_t port = 0;
  if (!movara::comm::socketio::ParseHostPort(listen, host, port, error)) return UsageError(error);
  // TLS, the explicit flag or a loopback host each suffice. The host is looked at last, and that
  // check supplies the `reason` for the message.
  if (!listenerOptions.tls && !options.count("insecure-plaintext") &&
      !movara::comm::socketio::IsLoopbackHost(host, reason)) {
    return Failure("refusing to listen on " + listen + " without TLS: " + reason +
                   "; give --tls-cert and --tls-key (or --insecure-plaintext to send passwords in the clear)");
  }
  // Neither TLS nor --insecure-plaintext lifts this one: with a lowered gate the host must be
  // loopback.
  if (engineOptions.admission != movara::server::Admission::AllowList &&
      !movara::comm::socketio::IsLoopbackHost(host, reason)) {
    return Failure("refusing to lower the statement gate on " + listen + ": " + reason + "; it is for tests on loopback");
  }
  // Compared before the engine opens, so a limit that is too low shows at the start and not once
  // many clients are connected.
  if (!EnoughDescriptors(listenerOptions.maxConnections, error)) return Failure(error);

  // Set before the server's threads start, because the bound does not take back arenas that
  // already exist.
  mallopt(M_ARENA_MAX, kMallocArenas);
  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals reach only sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A stop signal that arrives while the engine is still opening stays pending, and sigwait takes
  // it as soon as it is reached.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Held jointly with the listener, which gets the same pointer; this function keeps its own to
  // call Stop on it later.
  std::shared_ptr<movara::server::Engine> engine =
      movara::server::Engine::Open(options.at("db"), engineOptions, error);
  if (!engine) return Failure(error);
  movara::comm::TcpListener listener(engine, [](const std::string& line) { LogLine(line); }, listenerOptions);
  if (!listener.Start(listen, error)) return Failure("cannot listen on " + listen + ": " + error);
  if (engineOptions.admission != movara::server::Admission::AllowList) {
    LogLine("WARNING: the statement gate is lowered to " + options.at("insecure-statement-gate") +
            ": request 400001 runs statements that are on no allow-list");
  }
  LogLine("serving " + options.at("db") + " on " + listen + " (port " + std::to_string(listener.Port()) +
          (listenerOptions.tls ? ", TLS" : ", plain TCP") + ", up to " +
          std::to_string(listenerOptions.maxConnections) + " connections)");

  int signal = 0;
  // Takes one signal and returns its number. The mask stays in place, so a second SIGINT or
  // SIGTERM does not cut the shutdown short.
  sigwait(&stopSignals, &signal);
  LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  // Whatever still waits then (on a database server that does not answer,
  // say) is left: every change a client was told of is committed, and one
  // under way is rolled back by the database.
  // (Written without the log's own state, which the exit may be tearing
  // down by then.)
  std::thread([] {
    // The clock starts before either Stop call, so the 1.5 seconds cover both together. If they
    // finish sooner, the return from main ends the process and this sleeping thread with it.
    std::this_thread::sleep_for(kStopGrace);
    static const char kLeft[] = "movara-server: stopped; connections that had not ended in time were left\n";
    // The size less one leaves out the terminating null byte.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLeft, sizeof kLeft - 1);
    // _Exit runs no destructors and no exit handlers, so it cannot get stuck on objects that the
    // unfinished connections still use.
    std::_Exit(0);
  }).detach();
  engine->Stop();  // running statements and waiting logins end now
  listener.Stop();
  LogLine("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command there is no argv[1] to read below.
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  // Help that was asked for goes to standard output with status 0, while a usage error prints the
  // same text to standard error with status 2.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::map<std::string, std::string> options;
  std::string error;
  // The options are parsed before the command is looked up, so a malformed option is reported even
  // when the command is unknown too. Which names are allowed is left to each command.
  if (!ParseOptions(argc, argv, 2, options, error)) return UsageError(error);
  if (command == "init") return Init(options);
  if (command == "operator") return Operator(options);
  if (command == "serve") return Serve(options);
  if (command == "statements") return Statements(options);
  // `report` and `journal` share one wrapper, which gives them standard output and turns their
  // status into the exit code.
  if (command == "report") return Ledger(movara::server::RunReportCommand, options);
  if (command == "journal") return Ledger(movara::server::RunJournalCommand, options);
  return UsageError("unknown command " + command);
}
