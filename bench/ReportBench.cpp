// movara-bench-report: the migration report over the benchmark database
// (1,000,000 customers by default) with as many journal rows (--journal),
// which this benchmark's own set-up writes into the database once (rows of
// an operator of its own, a twentieth of them refused), never the demo
// writer. It times the report of every branch (target: 2 s) and of one
// branch, each in this program started again with exec, three turns each,
// the medians.
//
//   movara-bench-report --db FILE|postgresql://... [--customers N] [--journal N] [--rounds R]

#include "Measure.h"
#include "RegistrationLoop.h"
#include "server/ledger/Report.h"
#include "server/store/Factory.h"
#include "server/store/WriteTransaction.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace movara::server;

constexpr double kTargetSeconds = 2.0;
constexpr char kJournalOperator[] = "bench-journal";

struct Options {
  std::string database;
  long customers = 1'000'000;
  long journal = 1'000'000;
  int rounds = 3;
  std::string child;   // "all" or "one": the measurement this run makes
  std::string branch;  // of "one"
};

std::unique_ptr<store::Connection> Open(const std::string& database, bool writer, std::shared_ptr<store::Store>& kept,
                                        std::string& error) {
  kept = store::OpenStore(database, error);
  if (!kept) return nullptr;
  return writer ? kept->OpenWriter(error) : kept->OpenReader(error);
}

// The journal's rows of the benchmark's operator made up to `count`, from
// the fund accounts' rows: registrations at ICBC, those of an account with
// a balance under 50,000 refused.
bool EnsureJournal(const std::string& database, long count) {
  return RunApart([&] {
    std::string error;
    std::shared_ptr<store::Store> kept;
    std::unique_ptr<store::Connection> db = Open(database, true, kept, error);
    std::unique_ptr<store::Query> have = db ? db->Prepare("SELECT count(*) FROM tCGZHRZ", error) : nullptr;
    if (!have || have->Next() != store::Step::Row) {
      std::cerr << "counting the journal: " << error << std::endl;
      return false;
    }
    const long missing = count - static_cast<long>(have->Integer(0));
    have.reset();
    if (missing <= 0) return true;
    std::printf("writing %ld journal rows into %s\n", missing, database.c_str());
    std::fflush(stdout);
    const std::string sql =
        "INSERT INTO tCGZHRZ (SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, PCH, YYB)"
        " SELECT 1767225600000, '" + std::string(kJournalOperator) + "', '127.0.0.1:7460', 203306, A.ZJZH, A.KHH,"
        " 'GSYH', '', '', CASE WHEN A.SRYE < 50000 THEN -1405 ELSE 0 END, NULL,"
        " COALESCE((SELECT min(B.YYB) FROM tZJZH B WHERE B.ZJZH = A.ZJZH), '')"
        " FROM tZJZH A ORDER BY A.ZJZH, A.BZ LIMIT " + std::to_string(missing);
    store::WriteTransaction transaction(*db);
    if (transaction.Begin(error) && db->Exec(sql, error) && transaction.Commit(error)) return true;
    std::cerr << "writing the journal: " << error << std::endl;
    return false;
  });
}

int RunChild(const Options& options) {
  std::string error;
  std::shared_ptr<store::Store> kept;
  std::unique_ptr<store::Connection> db = Open(options.database, false, kept, error);
  Report report;
  BranchScope scope;
  if (options.child == "one") scope = std::vector<std::string>{options.branch};
  Measurement m;
  const bool ok = db && Timed(m, [&] { return ReadReport(*db, scope, report, error); });
  if (!ok) {
    std::cerr << "the report: " << error << std::endl;
    return 1;
  }
  for (const BranchFigures& f : report.branches) m.rows += f.accounts;
  PrintMeasurement(m);
  return 0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--customers") options.customers = std::stol(value);
    else if (arg == "--journal") options.journal = std::stol(value);
    else if (arg == "--rounds") options.rounds = std::max(1, std::stoi(value));
    else if (arg == "--child") options.child = value;
    else if (arg == "--branch") options.branch = value;
    else return false;
  }
  return !options.database.empty() && argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: movara-bench-report --db FILE|postgresql://... [--customers N] [--journal N] [--rounds R]\n";
    return 2;
  }
  if (!options.child.empty()) return RunChild(options);
  std::string password;
  if (!PrepareDatabase(options.database, options.customers, kBenchOperator, password) ||
      !EnsureJournal(options.database, options.journal)) {
    return 1;
  }
  const std::string folder = DefaultOutFolder(options.database, "report-bench");
  std::filesystem::create_directories(folder);
  const std::string log = folder + "/report-bench.log";
  const auto median = [&](const char* kind, const std::string& branch, Measurement& result) {
    std::vector<Measurement> turns;
    for (int round = 0; round < options.rounds; ++round) {
      Measurement m;
      if (!RunFresh({"--child", kind, "--branch", branch, "--db", options.database}, password, log, m)) {
        std::cerr << kind << ": the measurement failed (see " << log << ")\n";
        return false;
      }
      turns.push_back(m);
    }
    result = MedianByTime(turns);
    return true;
  };
  Measurement all, one;
  if (!median("all", "", all) || !median("one", "0101", one)) return 1;
  std::printf("report over %ld customers' accounts and %ld journal rows: every branch %.3f s (target %.1f s), "
              "peak %ld KiB; branch 0101 alone %.3f s (%ld accounts); medians of %d turns\n",
              all.rows, options.journal, all.seconds, kTargetSeconds, all.peakKiB, one.seconds, one.rows,
              options.rounds);
  if (all.seconds > kTargetSeconds) std::printf("  the report of every branch took longer than its target\n");
  return 0;
}
