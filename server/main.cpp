// movara-server: creates demo databases, manages operators and serves the
// back-end over TCP. Passwords come only from the environment variable
// MOVARA_PASSWORD.

#include "platform/comm/TcpListener.h"
#include "server/DemoData.h"
#include "server/Engine.h"
#include "server/Log.h"
#include "server/Operators.h"

#include <sodium.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace {

using movara::server::LogLine;

constexpr const char* kDefaultListen = "127.0.0.1:7460";
constexpr const char* kPasswordVariable = "MOVARA_PASSWORD";

constexpr const char* kUsage =
    "usage:\n"
    "  movara-server init --db FILE --customers N --seed S --operator ID [--branches CODES]\n"
    "      creates FILE (which must not exist) with N demo customers generated from seed S\n"
    "      and the operator ID, permitted every branch unless CODES (comma-separated) names some\n"
    "  movara-server operator --db FILE --operator ID --branches CODES\n"
    "      adds the operator or changes an existing one; CODES empty permits no branch\n"
    "  movara-server serve --db FILE [--listen HOST:PORT] [--statement-seconds N]\n"
    "      serves the back-end; --listen defaults to 127.0.0.1:7460 (loopback only),\n"
    "      N bounds the running time of one SQL statement (default 60)\n"
    "The operator's password is read from the environment variable MOVARA_PASSWORD\n"
    "(required for a new operator; for an existing one it replaces the password when set).\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "movara-server: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "movara-server: %s\n", message.c_str());
  return 1;
}

// "--name value" pairs; false with a message for anything else.
bool ParseOptions(int argc, char** argv, int first, std::map<std::string, std::string>& options, std::string& error) {
  for (int i = first; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0) {
      error = "unexpected argument " + name;
      return false;
    }
    if (i + 1 >= argc) {
      error = "option " + name + " needs a value";
      return false;
    }
    options[name.substr(2)] = argv[i + 1];
  }
  return true;
}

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

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The password from the environment, or empty.
std::string Password() {
  const char* value = std::getenv(kPasswordVariable);
  return value ? value : "";
}

void Wipe(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

int Init(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "customers", "seed", "operator", "branches"}, error)) return UsageError(error);
  for (const char* required : {"db", "customers", "seed", "operator"}) {
    if (!options.count(required)) return UsageError(std::string("init needs --") + required);
  }
  const std::string& path = options.at("db");
  int64_t customers = 0;
  uint64_t seed = 0;
  if (!ParseNumber(options.at("customers"), customers)) return UsageError("--customers needs a whole number");
  if (!ParseNumber(options.at("seed"), seed)) return UsageError("--seed needs a non-negative whole number");
  std::string password = Password();
  if (password.empty()) return Failure(std::string(kPasswordVariable) + " is not set: it gives the operator's password");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return Failure("database file " + path + " already exists; init never overwrites one");

  const auto start = std::chrono::steady_clock::now();
  if (!movara::server::CreateDemoDatabase(path, customers, seed, error)) {
    Wipe(password);
    return Failure(error);
  }
  std::string branches;
  const bool named = options.count("branches") != 0;
  if (named) branches = options.at("branches");
  const bool done = (named || movara::server::AllBranchCodes(path, branches, error)) &&
                    movara::server::SetOperator(path, options.at("operator"), password, branches, error);
  Wipe(password);
  if (!done) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
    return Failure(error);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("created %s: %lld customers, operator %s (branches %s), %.1f s\n", path.c_str(),
              static_cast<long long>(customers), options.at("operator").c_str(),
              branches.empty() ? "none" : branches.c_str(), seconds);
  return 0;
}

int Operator(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "operator", "branches"}, error)) return UsageError(error);
  for (const char* required : {"db", "operator", "branches"}) {
    if (!options.count(required)) return UsageError(std::string("operator needs --") + required);
  }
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

int Serve(const std::map<std::string, std::string>& options) {
  std::string error;
  if (!Known(options, {"db", "listen", "statement-seconds"}, error)) return UsageError(error);
  if (!options.count("db")) return UsageError("serve needs --db");
  movara::server::EngineOptions engineOptions;
  if (options.count("statement-seconds") &&
      (!ParseNumber(options.at("statement-seconds"), engineOptions.statementSeconds) ||
       engineOptions.statementSeconds < 1)) {
    return UsageError("--statement-seconds needs a positive whole number");
  }
  const std::string listen = options.count("listen") ? options.at("listen") : kDefaultListen;

  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals reach only sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::shared_ptr<movara::server::Engine> engine =
      movara::server::Engine::Open(options.at("db"), engineOptions, error);
  if (!engine) return Failure(error);
  movara::comm::TcpListener listener(engine, [](const std::string& line) { LogLine(line); });
  if (!listener.Start(listen, error)) return Failure("cannot listen on " + listen + ": " + error);
  LogLine("serving " + options.at("db") + " on " + listen + " (port " + std::to_string(listener.Port()) + ")");

  int signal = 0;
  sigwait(&stopSignals, &signal);
  LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  listener.Stop();
  LogLine("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::map<std::string, std::string> options;
  std::string error;
  if (!ParseOptions(argc, argv, 2, options, error)) return UsageError(error);
  if (command == "init") return Init(options);
  if (command == "operator") return Operator(options);
  if (command == "serve") return Serve(options);
  return UsageError("unknown command " + command);
}
