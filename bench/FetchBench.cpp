// Fetch benchmark: the branch-mode candidate statement read into a record
// set over the in-process transport, over TCP and over TLS, beside the
// engine's own client running the same statement with its output thrown
// away (the sqlite3 shell, or psql's \copy on PostgreSQL); then the panel's
// query command in both branch modes, from the button press to the list
// re-laid, beside the fetch of the same statement alone. Every branch is
// read, or those --branches names (codes joined by ",").
//
//   movara-bench-fetch --db FILE|postgresql://... [--customers N] [--runs R] [--branches CODES]
//                      [--sqlite3 PATH] [--psql PATH] [--tls-cert FILE --tls-key FILE]
//
// The TLS run needs a certificate for "localhost" (its own CA) and its key.
// The database is created (deterministic demo data) when FILE is missing,
// in a process of its own; each measurement runs in this program started
// again with exec (Measure.h), so that its peak memory is its own.

#include "BenchData.h"
#include "Client.h"
#include "PanelQuery.h"
#include "backend/FetchSqlIntoRecord.h"
#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"
#include "server/Engine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {


struct Options {
  std::string database;
  int64_t customers = 1'000'000;
  int runs = 5;
  std::string branches;  // empty: every branch
  std::string sqlite3 = "sqlite3";
  std::string psql = "psql";
  std::string child;  // "inprocess", "tcp", "tls" or "query": run one measurement and print it
  uint16_t port = 0;
  std::string tlsCert, tlsKey;  // the TLS run; none without them
  int mode = 1;       // the candidate statement's branch mode
};

const char kOperator[] = "bench";

// One measurement in this program started again: `--child KIND`.
bool InFreshProcess(const Options& options, const std::string& kind, int mode, uint16_t port,
                    const std::string& password, Measurement& result) {
  return RunFresh({"--child", kind, "--db", options.database, "--port", std::to_string(port), "--mode",
                   std::to_string(mode), "--branches", options.branches, "--tls-cert", options.tlsCert},
                  password, "", result);
}

// Logs in on `transport` and fetches the statement, timing the fetch alone.
bool FetchOver(std::unique_ptr<movara::comm::Transport> transport, const std::string& password,
               const std::string& statement, Measurement& m) {
  CCustomFix comm(std::move(transport));
  if (!comm.Login(kOperator, password)) {
    std::cerr << "login failed: " << comm.GetErrMsg() << "\n";
    return false;
  }
  const backend::HostLink host{&comm, nullptr, "Movara", 0};
  movara::ui::StreamPrompter prompter(std::cerr);
  CTesselDialog owner(0);  // no window: it only owns the message boxes
  owner.SetPrompter(&prompter);
  CMemRecord rows;
  const bool ok = Timed(
      m, [&] { return FetchSqlIntoRecord(host, &owner, "ACCOUNT", statement.c_str(), rows, "structure", "data"); });
  m.rows = rows.GetCount();
  m.rowSize = rows.GetSize();
  return ok;
}

// The server runs in a process of its own while the client is measured;
// `kind` "tls" serves over TLS.
bool MeasureServed(const Options& options, const std::string& kind, const std::string& password,
                   Measurement& result) {
  int portPipe[2];
  if (pipe(portPipe) != 0) return false;
  pid_t server = fork();
  if (server == 0) {
    close(portPipe[0]);
    std::string error;
    auto engine = movara::server::Engine::Open(options.database, {}, error);
    movara::comm::ListenerOptions listening;
    if (kind == "tls") listening.tls = movara::comm::tls::Context::ForServer(options.tlsCert, options.tlsKey, error);
    movara::comm::TcpListener listener(engine, {}, listening);
    uint16_t port = 0;
    if (engine && listener.Start("127.0.0.1:0", error)) port = listener.Port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port || port == 0) _exit(1);
    pause();
    _exit(0);
  }
  close(portPipe[1]);
  uint16_t port = 0;
  bool ok = read(portPipe[0], &port, sizeof port) == sizeof port && port != 0;
  close(portPipe[0]);
  if (ok) ok = InFreshProcess(options, kind, 1, port, password, result);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return ok;
}

bool MeasureShell(const Options& options, const std::string& statement, Measurement& result) {
  const std::string& program = ClientName(options.database) == "psql" ? options.psql : options.sqlite3;
  return RunProgram(ClientQuery(options.database, statement, program), "/dev/null", result);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--customers") options.customers = std::stoll(value);
    else if (arg == "--runs") options.runs = std::max(1, std::stoi(value));
    else if (arg == "--branches") options.branches = value;
    else if (arg == "--sqlite3") options.sqlite3 = value;
    else if (arg == "--psql") options.psql = value;
    else if (arg == "--child") options.child = value;
    else if (arg == "--port") options.port = static_cast<uint16_t>(std::stoi(value));
    else if (arg == "--mode") options.mode = std::stoi(value);
    else if (arg == "--tls-cert") options.tlsCert = value;
    else if (arg == "--tls-key") options.tlsKey = value;
    else return false;
  }
  return !options.database.empty() && argc % 2 == 1;
}

// One measurement in this fresh process, printed as one line.
int RunChild(const Options& options) {
  const char* password = std::getenv("MOVARA_PASSWORD");
  if (password == nullptr) return 1;
  if (options.child == "query") {
    Measurement m;
    if (!MeasureQueryCommand(options.database, kOperator, password, options.mode,
                             BranchesOrAll(options.database, options.branches), OldBankCodes(options.database), m))
      return 1;
    PrintMeasurement(m);
    return 0;
  }
  const std::string statement =
      CandidateStatementFor(options.database, options.mode, BranchesOrAll(options.database, options.branches));
  Measurement m;
  std::unique_ptr<movara::comm::Transport> transport;
  std::shared_ptr<movara::server::Engine> engine;
  if (options.child == "tcp") {
    transport = std::make_unique<movara::comm::TcpTransport>("127.0.0.1", options.port);
  } else if (options.child == "tls") {
    std::string error;
    auto trusted = movara::comm::tls::Context::ForClient(options.tlsCert, error);
    if (!trusted) return 1;
    transport = std::make_unique<movara::comm::TcpTransport>("localhost", options.port, trusted);
  } else {
    std::string error;
    engine = movara::server::Engine::Open(options.database, {}, error);
    if (!engine) return 1;
    transport = std::make_unique<movara::comm::InProcessTransport>(engine, "bench");
  }
  if (!FetchOver(std::move(transport), password, statement, m)) return 1;
  PrintMeasurement(m);
  return 0;
}

// The median of the runs' whole-process times.
double MedianProcessSeconds(const std::vector<Measurement>& all) {
  std::vector<double> seconds;
  for (const Measurement& m : all) seconds.push_back(m.processSeconds);
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void Report(const char* name, const Measurement& m, double shellSeconds) {
  std::printf("%-12s %8.3f s %12.0f rows/s  %.2fx client", name, m.seconds, m.rows / m.seconds, m.seconds / shellSeconds);
  if (m.rowSize > 0) {
    const double budgetKiB = 1.5 * m.rows * m.rowSize / 1024.0;
    std::printf("  peak %ld KiB (fetch +%ld KiB, budget 1.5 x %ld rows x %ld B = %.0f KiB)", m.peakKiB,
                m.peakKiB - m.baselineKiB, m.rows, m.rowSize, budgetKiB);
  } else {
    std::printf("  peak %ld KiB", m.peakKiB);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: movara-bench-fetch --db FILE|postgresql://... [--customers N] [--runs R] [--branches CODES]"
                 "\n                          [--sqlite3 PATH] [--psql PATH] [--tls-cert FILE --tls-key FILE]\n";
    return 2;
  }
  if (!options.child.empty()) return RunChild(options);
  std::string password;
  if (!PrepareDatabase(options.database, options.customers, kOperator, password)) return 1;
  options.branches = BranchesOrAll(options.database, options.branches);
  std::printf("measurements started from a process of %ld KiB; branches %s\n", ResidentKiB(),
              options.branches.c_str());
  const std::string statement = CandidateStatementFor(options.database, 1, options.branches);

  const bool withTls = !options.tlsCert.empty() && !options.tlsKey.empty();
  Measurement shell, inProcess, tcp, tls, warm;
  const std::string client = ClientName(options.database);
  if (!MeasureShell(options, statement, warm)) {  // warms the page cache
    std::cerr << client << " failed (install the " << (client == "psql" ? "postgresql-client" : "sqlite3")
              << " package)\n";
    return 1;
  }
  // Rounds interleave the three, so that a slow spell of the machine hits
  // them alike; each figure is the median of its rounds.
  std::vector<Measurement> shells, inProcesses, tcps, tlss;
  for (int round = 0; round < options.runs; ++round) {
    if (!MeasureShell(options, statement, shell) || !InFreshProcess(options, "inprocess", 1, 0, password, inProcess) ||
        !MeasureServed(options, "tcp", password, tcp) || (withTls && !MeasureServed(options, "tls", password, tls))) {
      std::cerr << "a measurement failed\n";
      return 1;
    }
    shells.push_back(shell);
    inProcesses.push_back(inProcess);
    tcps.push_back(tcp);
    tlss.push_back(tls);
  }
  shell = MedianByTime(shells);
  inProcess = MedianByTime(inProcesses);
  tcp = MedianByTime(tcps);
  tls = MedianByTime(tlss);
  std::printf("mode-1 candidate statement, %ld rows, median of %d runs\n", inProcess.rows, options.runs);
  std::printf("%-12s %8.3f s %12.0f rows/s  peak %ld KiB\n", client.c_str(), shell.seconds,
              inProcess.rows / shell.seconds, shell.peakKiB);
  Report("in-process", inProcess, shell.seconds);
  Report("tcp", tcp, shell.seconds);
  if (withTls) {
    Report("tls", tls, shell.seconds);
    std::printf("tls / tcp: %.2fx\n", tls.seconds / tcp.seconds);
  }

  for (int mode : {1, 2}) {
    std::vector<Measurement> fetches, queries;
    Measurement fetch, query;
    for (int round = 0; round < options.runs; ++round) {
      if (!InFreshProcess(options, "inprocess", mode, 0, password, fetch) ||
          !InFreshProcess(options, "query", mode, 0, password, query)) {
        std::cerr << "a panel measurement failed\n";
        return 1;
      }
      fetches.push_back(fetch);
      queries.push_back(query);
    }
    fetch = MedianByTime(fetches);
    query = MedianByTime(queries);
    fetch.processSeconds = MedianProcessSeconds(fetches);
    query.processSeconds = MedianProcessSeconds(queries);
    std::printf("mode-%d query command, %ld candidates: fetch alone %.3f s, button to list %.3f s (%.2fx fetch); "
                "whole process %.3f s and %.3f s (%.2fx; target 1.15x)\n",
                mode, query.rows, fetch.seconds, query.seconds, query.seconds / fetch.seconds, fetch.processSeconds,
                query.processSeconds, query.processSeconds / fetch.processSeconds);
    const double candidatesKiB = static_cast<double>(query.rows) * query.rowSize / 1024.0;
    std::printf("  peak %ld KiB, +%ld KiB for the command (%.2fx the candidates' %ld x %ld B = %.0f KiB; target "
                "1.1x); the fetch alone: peak %ld KiB\n",
                query.peakKiB, query.peakKiB - query.baselineKiB, (query.peakKiB - query.baselineKiB) / candidatesKiB,
                query.rows, query.rowSize, candidatesKiB, fetch.peakKiB);
  }
  return 0;
}
