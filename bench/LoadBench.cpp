// Load benchmark: K operators at once (1, 4, 16 and 64), each logged in on
// its own TCP connection, registering distinct fund accounts as the ICBC
// export does (203306 with the fields its writer sends), against one
// movara-server and, on PostgreSQL, against two servers on one database
// (the operators taking turns between them); beside a bare loop of the
// same INSERT, each in its own transaction, on K connections through the
// engine. Each measurement gives the registrations a second of all
// operators together, and the median and 99th percentile of one request's
// time. Every configuration runs once per round, the rounds interleave
// them, and the figures reported are the medians of the rounds.
//
//   movara-bench-load --db FILE|postgresql://... --server PATH [--customers N]
//                     [--operators 1,4,16,64] [--registrations N] [--rounds R]
//                     [--csv PATH] [--out DIR]
//
// --registrations (8,000) is the number each measurement makes, shared
// among its operators. The database is created when it is missing
// (Measure.h); the operators bench-op01, bench-op02, ... are set with a
// random password and removed at the end, and every registration made is
// removed after its measurement. The CSV (default DIR/load-ENGINE.csv,
// DIR by default load-bench/ beside the file or in the working folder)
// has one line per measurement; bench/plot-load.py draws it. The servers'
// log goes to DIR/load-bench.log.

#include "BenchServer.h"
#include "Measure.h"
#include "RegistrationLoop.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpTransport.h"
#include "server/Operators.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace comm = movara::comm;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Targets on PostgreSQL: 16 operators reach this many times the rate of
// one, within this factor of the bare loop, and the 99th percentile stays
// below this; on SQLite the 99th percentile stays within this many medians.
constexpr int kScaledOperators = 16;
constexpr double kScaleTarget = 6.0;
constexpr double kLoopTarget = 1.5;
constexpr double kP99TargetMs = 50.0;
constexpr double kFairnessTarget = 4.0;
constexpr int kAnswerSeconds = 60;

struct Options {
  std::string database, server, csv, out;
  long customers = 1'000'000;
  std::vector<int> operators{1, 4, 16, 64};
  int registrations = 8'000;
  int rounds = 3;
};

// How the operators reach the database.
enum class Setup { OneServer, TwoServers, Loop };

const char* SetupName(Setup setup) {
  switch (setup) {
    case Setup::OneServer: return "1 server";
    case Setup::TwoServers: return "2 servers";
    case Setup::Loop: return "bare loop";
  }
  return "";
}

// One measurement.
struct Sample {
  double seconds = 0;
  long made = 0;
  long failed = 0;
  std::vector<double> latencyMs;  // one per request
  std::string error;              // set when the measurement could not be made
};

struct Figures {
  double perSecond = 0, medianMs = 0, p99Ms = 0;
  long failed = 0;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

Figures Summarize(const Sample& sample) {
  return {sample.made / sample.seconds, Percentile(sample.latencyMs, 0.5), Percentile(sample.latencyMs, 0.99),
          sample.failed};
}

std::string OperatorId(int index) {
  char id[32];
  std::snprintf(id, sizeof id, "%s-op%02d", kBenchOperator, index + 1);
  return id;
}

// The candidates operator `index` of `count` registers: every count-th.
std::vector<const Candidate*> Share(const std::vector<Candidate>& candidates, int index, int count) {
  std::vector<const Candidate*> share;
  for (size_t row = static_cast<size_t>(index); row < candidates.size(); row += static_cast<size_t>(count))
    share.push_back(&candidates[row]);
  return share;
}

// The whole answer to `request`; its outcome.
comm::Outcome Call(comm::Transport& transport, const comm::Request& request) {
  comm::Outcome end;
  if (!transport.Send(request, end)) return end;
  comm::Package package;
  while (transport.Receive(package, end, kAnswerSeconds) == comm::Received::Package) {
  }
  return end;
}

comm::Request Registration(const Candidate& row) {
  comm::Request request;
  request.function = comm::kFnRegister;
  request.AddText(comm::kTagFundAccount, row.account);
  request.AddText(comm::kTagCustomer, row.customer);
  request.AddText(comm::kTagBank, "GSYH");
  if (row.bankAccount.empty()) {
    request.AddInteger(comm::kTagNoBankAccount, 4);
  } else {
    request.AddText(comm::kTagBankAccount, row.bankAccount);
  }
  return request;
}

// Runs `work(index, share, ready, go, sample)` on `count` threads, each
// first preparing (then counting down `ready`), then waiting for `go`; the
// time from `go` to the last one's end.
template <typename Work>
Sample RunAtOnce(const std::vector<Candidate>& candidates, int count, Work work) {
  std::latch ready(count), go(1);
  std::vector<Sample> parts(static_cast<size_t>(count));
  std::vector<Clock::time_point> ends(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int index = 0; index < count; ++index) {
    threads.emplace_back([&, index] {
      work(index, Share(candidates, index, count), ready, go, parts[static_cast<size_t>(index)]);
      ends[static_cast<size_t>(index)] = Clock::now();
    });
  }
  ready.wait();
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (std::thread& thread : threads) thread.join();
  Sample all;
  all.seconds = std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - start).count();
  for (Sample& part : parts) {
    all.made += part.made;
    all.failed += part.failed;
    all.latencyMs.insert(all.latencyMs.end(), part.latencyMs.begin(), part.latencyMs.end());
    if (all.error.empty()) all.error = part.error;
  }
  return all;
}

// Operator `index` on its own connection to one of `ports` (taking turns),
// logged in before `go`, its registrations timed each. The operators log
// in one after another, as they would at their desks: a server admits only
// a few connections from one address that have not logged in yet.
void Operate(int index, const std::vector<const Candidate*>& share, const std::vector<uint16_t>& ports,
             const std::string& password, std::mutex& loginTurn, std::latch& ready, std::latch& go,
             Sample& sample) {
  std::unique_lock turn(loginTurn);
  comm::TcpTransport transport("127.0.0.1", ports[static_cast<size_t>(index) % ports.size()]);
  comm::Request login;
  login.function = comm::kFnLogin;
  login.AddText(comm::kTagOperator, OperatorId(index));
  login.AddText(comm::kTagPassword, password);
  const comm::Outcome loggedIn = Call(transport, login);
  turn.unlock();
  if (loggedIn.code != 0) sample.error = OperatorId(index) + " could not log in: " + loggedIn.message;
  ready.count_down();
  go.wait();
  if (!sample.error.empty()) return;
  for (const Candidate* row : share) {
    const comm::Request request = Registration(*row);
    const Clock::time_point start = Clock::now();
    const comm::Outcome end = Call(transport, request);
    sample.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++(end.code == 0 ? sample.made : sample.failed);
  }
  comm::Request logout;
  logout.function = comm::kFnLogout;
  Call(transport, logout);
}

// The same INSERTs, on a connection of the engine's own per thread.
void Loop(const std::string& database, const std::vector<const Candidate*>& share, std::latch& ready, std::latch& go,
          Sample& sample) {
  LoopConnection loop;
  OpenLoopConnection(database, loop, sample.error);
  ready.count_down();
  go.wait();
  if (!loop.insert) return;
  std::string error;
  for (const Candidate* row : share) {
    const Clock::time_point start = Clock::now();
    const bool inserted = InsertInOwnTransaction(loop, *row, error);
    sample.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++(inserted ? sample.made : sample.failed);
  }
}

bool SetOperators(const Options& options, int count, const std::string& password) {
  std::string branches, error;
  if (!movara::server::AllBranchCodes(options.database, branches, error)) {
    std::cerr << error << "\n";
    return false;
  }
  for (int index = 0; index < count; ++index) {
    if (!movara::server::SetOperator(options.database, OperatorId(index), password, branches, error)) {
      std::cerr << "setting " << OperatorId(index) << ": " << error << "\n";
      return false;
    }
  }
  return true;
}

void RemoveOperators(const Options& options, int count) {
  std::string error;
  for (int index = 0; index < count; ++index) {
    if (!movara::server::RemoveOperator(options.database, OperatorId(index), error))
      std::cerr << "removing " << OperatorId(index) << ": " << error << "\n";
  }
}

std::string RandomPassword() {
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  char text[sizeof secret * 2 + 1];
  sodium_bin2hex(text, sizeof text, secret, sizeof secret);
  return text;
}

std::vector<int> ParseCounts(const std::string& text) {
  std::vector<int> counts;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    if (std::stoi(item) > 0) counts.push_back(std::stoi(item));
  }
  return counts;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--server") options.server = value;
    else if (arg == "--customers") options.customers = std::stol(value);
    else if (arg == "--operators") options.operators = ParseCounts(value);
    else if (arg == "--registrations") options.registrations = std::max(1, std::stoi(value));
    else if (arg == "--rounds") options.rounds = std::max(1, std::stoi(value));
    else if (arg == "--csv") options.csv = value;
    else if (arg == "--out") options.out = value;
    else return false;
  }
  if (options.out.empty()) options.out = DefaultOutFolder(options.database, "load-bench");
  const char* engine = OnPostgres(options.database) ? "postgres" : "sqlite";
  if (options.csv.empty()) options.csv = (fs::path(options.out) / (std::string("load-") + engine + ".csv")).string();
  return !options.database.empty() && !options.server.empty() && !options.operators.empty() && argc % 2 == 1;
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options) || sodium_init() < 0) {
    std::cerr << "usage: movara-bench-load --db FILE|postgresql://... --server PATH [--customers N]"
                 " [--operators 1,4,16,64] [--registrations N] [--rounds R] [--csv PATH] [--out DIR]\n";
    return 2;
  }
  const bool postgres = OnPostgres(options.database);
  const char* engine = postgres ? "postgres" : "sqlite";
  const int most = *std::max_element(options.operators.begin(), options.operators.end());
  std::string benchPassword, error;
  if (!PrepareDatabase(options.database, options.customers, kBenchOperator, benchPassword)) return 1;
  const std::string password = RandomPassword();
  std::vector<Candidate> candidates;
  if (!SetOperators(options, most, password) || !RemoveRegistrations(options.database) ||
      !ReadCandidates(options.database, options.registrations, candidates, error)) {
    std::cerr << "preparing the operators and their candidates: " << error << "\n";
    return 1;
  }
  fs::create_directories(options.out);
  const std::string log = (fs::path(options.out) / "load-bench.log").string();
  std::ofstream(log, std::ios::trunc);
  BenchServer servers[2];
  const int serverCount = postgres ? 2 : 1;
  for (int i = 0; i < serverCount; ++i) {
    if (!servers[i].Start(options.server, options.database, {}, log)) {
      std::cerr << "movara-server did not start (see " << log << ")\n";
      RemoveOperators(options, most);
      return 1;
    }
  }
  std::vector<Setup> setups{Setup::OneServer};
  if (postgres) setups.push_back(Setup::TwoServers);
  setups.push_back(Setup::Loop);

  std::ofstream csv(options.csv, std::ios::trunc);
  csv << "engine,setup,operators,round,registrations,failed,seconds,per_second,median_ms,p99_ms\n";
  std::map<std::pair<Setup, int>, std::vector<Figures>> all;
  bool measured = true;
  for (int round = 1; measured && round <= options.rounds; ++round) {
    for (int count : options.operators) {
      for (Setup setup : setups) {
        Sample sample;
        if (setup == Setup::Loop) {
          sample = RunAtOnce(candidates, count, [&](int, const auto& share, std::latch& ready, std::latch& go, Sample& s) {
            Loop(options.database, share, ready, go, s);
          });
        } else {
          std::vector<uint16_t> ports{servers[0].Port()};
          if (setup == Setup::TwoServers) ports.push_back(servers[1].Port());
          std::mutex loginTurn;
          sample = RunAtOnce(candidates, count, [&](int index, const auto& share, std::latch& ready, std::latch& go,
                                                    Sample& s) {
            Operate(index, share, ports, password, loginTurn, ready, go, s);
          });
        }
        if (!RemoveRegistrations(options.database) || !sample.error.empty()) {
          std::cerr << SetupName(setup) << ", " << count << " operators: " << sample.error << "\n";
          measured = false;
          break;
        }
        const Figures figures = Summarize(sample);
        all[{setup, count}].push_back(figures);
        csv << engine << "," << SetupName(setup) << "," << count << "," << round << "," << sample.made << ","
            << sample.failed << "," << sample.seconds << "," << figures.perSecond << "," << figures.medianMs << ","
            << figures.p99Ms << "\n";
        std::printf("  round %d, %-9s %2d operators: %8.0f a second, median %6.2f ms, p99 %7.2f ms%s\n", round,
                    SetupName(setup), count, figures.perSecond, figures.medianMs, figures.p99Ms,
                    sample.failed > 0 ? (", " + std::to_string(sample.failed) + " FAILED").c_str() : "");
        std::fflush(stdout);
      }
    }
  }
  for (BenchServer& server : servers) server.Stop();
  RemoveOperators(options, most);
  if (!measured) return 1;

  // The medians of the rounds.
  std::map<std::pair<Setup, int>, Figures> median;
  for (const auto& [key, rounds] : all) {
    std::vector<double> rates, medians, p99s;
    long failed = 0;
    for (const Figures& f : rounds) {
      rates.push_back(f.perSecond);
      medians.push_back(f.medianMs);
      p99s.push_back(f.p99Ms);
      failed += f.failed;
    }
    median[key] = {Median(rates), Median(medians), Median(p99s), failed};
  }
  std::printf("registrations at once on %s, %d each measurement, the median of %d rounds (CSV: %s)\n", engine,
              options.registrations, options.rounds, options.csv.c_str());
  std::printf("  %-10s %9s %12s %10s %10s %11s %8s\n", "setup", "operators", "a second", "median ms", "p99 ms",
              "p99/median", "failed");
  for (Setup setup : setups) {
    for (int count : options.operators) {
      const Figures& f = median[{setup, count}];
      std::printf("  %-10s %9d %12.0f %10.2f %10.2f %11.1f %8ld\n", SetupName(setup), count, f.perSecond, f.medianMs,
                  f.p99Ms, f.p99Ms / f.medianMs, f.failed);
    }
  }
  for (Setup setup : setups) {
    if (setup == Setup::Loop) continue;
    long failed = 0;
    double worstFairness = 0;
    for (int count : options.operators) {
      failed += median[{setup, count}].failed;
      worstFairness = std::max(worstFairness, median[{setup, count}].p99Ms / median[{setup, count}].medianMs);
    }
    if (postgres && median.count({setup, kScaledOperators}) && median.count({setup, 1})) {
      const Figures& scaled = median[{setup, kScaledOperators}];
      std::printf("%s: %d operators %.1fx the rate of one (target %.0fx), the bare loop %.2fx them (target %.1fx), "
                  "p99 %.1f ms (target below %.0f ms)\n",
                  SetupName(setup), kScaledOperators, scaled.perSecond / median[{setup, 1}].perSecond, kScaleTarget,
                  median[{Setup::Loop, kScaledOperators}].perSecond / scaled.perSecond, kLoopTarget, scaled.p99Ms,
                  kP99TargetMs);
    }
    std::printf("%s: %ld requests failed (target none); the p99 at most %.1fx the median", SetupName(setup), failed,
                worstFairness);
    if (!postgres) std::printf(" (target %.0fx)", kFairnessTarget);
    std::printf("\n");
  }
  return 0;
}
