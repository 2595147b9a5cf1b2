// Export benchmark, on the demo database of the fetch benchmark:
//   - the ABC export (Hundsun interface, no registration) of every mode-2
//     candidate of every branch (or of those --branches names), from the
//     button press to the closing message, beside the
//     engine's own client (the sqlite3 shell, psql's \copy) writing the
//     same main-file lines from the same tables with one SELECT;
//   - the ICBC export of 20,000 candidates (--registrations), one
//     registration each, beside a
//     bare loop of the same INSERT, each in its own transaction, on the
//     connection settings of the engine's writers; on PostgreSQL also
//     beside psql running that loop as a script;
//   - an export of 5 candidates in single-customer mode, whose customer
//     fetch names their customers instead of reading the whole table.
// Each runs in this program started again with exec: the ABC export and
// the client in R interleaved rounds (the medians), the ICBC export and the
// loop in two turns each (the faster), the rest once; the figures are
// seconds and peak memory against rows times their bytes in memory.
//
//   movara-bench-export --db FILE|postgresql://... [--customers N] [--branches CODES] [--out DIR]
//                       [--registrations N] [--runs R] [--sqlite3 PATH] [--psql PATH]
//
// The database is created when it is missing (Measure.h); the
// registrations made are removed again. Written files go to DIR (default:
// beside FILE, or export-bench/ for PostgreSQL) and are removed at the end;
// the children's messages and the back-end's log go to
// DIR/export-bench.log.

#include "BenchData.h"
#include "BenchPanel.h"
#include "Client.h"
#include "Measure.h"
#include "RegistrationLoop.h"
#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/CustomerFields.h"
#include "panel/CustomerStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"
#include "server/store/Factory.h"
#include "server/store/Store.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using movara::Utf8ToGbk;

constexpr int kSingleCandidates = 5;
constexpr double kAbcTarget = 2.0;
constexpr double kIcbcTarget = 1.5;
// Registrations wait for the disk, whose speed drifts from one run to the
// next: the export and the loop run in turns, and each takes its faster run.
constexpr int kRegistrationRounds = 2;

struct Options {
  std::string database;
  long customers = 1'000'000;
  std::string branches;  // of the ABC export; empty: every branch
  std::string out;
  std::string sqlite3 = "sqlite3";
  std::string psql = "psql";
  int registrations = 20'000;  // candidates of the ICBC export, each registered
  int runs = 3;                // rounds of the ABC export and the client, interleaved
  std::string child;  // "abc", "icbc", "loop" or "single": one measurement, printed
};

std::string OutPath(const Options& options, const char* name) { return (fs::path(options.out) / name).string(); }

const std::string& ClientProgram(const Options& options) {
  return OnPostgres(options.database) ? options.psql : options.sqlite3;
}

// What ABC's main file holds for each mode-2 candidate of `branches`, one
// line each, as the client writes it (UTF-8, LF).
std::string ShellMainLines(const std::string& database, const std::string& branches) {
  return "SELECT C.ZJZH || '|' || COALESCE(C.YHZH, '') || '|' ||"
         " CASE WHEN K.ZJLB BETWEEN 0 AND 14 THEN substr('132BC4D89888J88', K.ZJLB + 1, 1) ELSE 'X' END || '|' ||"
         " COALESCE(K.ZJBH, '') || '|||' || COALESCE(K.JGBZ, 0) || '||' || COALESCE(K.KHXM, '') || '||' ||"
         " COALESCE(K.YYB, '') || '|' || COALESCE(K.KHRQ, 0) || '||' || COALESCE(G.GJBM2, 'CHN') || '|' ||"
         " CASE K.XB WHEN 1 THEN '0' WHEN 2 THEN '1' ELSE '' END || '|' || COALESCE(K.DH, '') || '|' ||"
         " COALESCE(K.MOBILE, '') || '|' || COALESCE(K.CZ, '') || '|' || COALESCE(K.EMAIL, '') || '|' ||"
         " COALESCE(K.DZ, '') || '|' || COALESCE(K.YZBM, '') || '|||'"
         " FROM (" + CandidateStatementFor(database, 2, branches) + ") C"
         " JOIN tKHXX K ON K.KHH = C.KHH LEFT JOIN tGJDM G ON G.GJBM1 = K.GJDM";
}

// ---- the measurements, each in a process of its own ----

class Child : public BenchChild {
 public:
  explicit Child(const Options& options) : BenchChild(options.database, kBenchOperator, options.child) {}

  // Bytes of one customer-details row of `columns`, from the structure of
  // the writers' own statement answered without rows (no such customer).
  long CustomerRowSize(const char* columns) {
    CMemRecord none;
    const std::string statement = BuildCustomerStatements(columns, "", "", {"none"}).front();
    FetchSqlIntoRecord(Panel()->Host(), Panel(), "CUSTOMER", statement.c_str(), none, "structure", "data");
    return none.GetSize();
  }

  // The first `count` candidates of the panel's statement put into the
  // panel in single-customer mode, as the operator's entries would.
  bool EnterCandidates(const std::string& statement, long count) {
    CMemRecord answer;
    if (!FetchSqlIntoRecord(Panel()->Host(), Panel(), "ACCOUNT", statement.c_str(), answer, "structure", "data"))
      return Fail("the candidates could not be read");
    if (answer.GetCount() < count) return Fail(std::to_string(answer.GetCount()) + " candidates only");
    CMemRecord& candidates = Panel()->m_recCandidate;
    const std::pair<std::string, const char*> copies[] = {
        {Utf8ToGbk(candidate::kCustomer), "KHH"},  {Utf8ToGbk(candidate::kCustomerName), "KHXM"},
        {Utf8ToGbk(candidate::kFundAccount), "ZJZH"}, {Utf8ToGbk(candidate::kBankAccount), "YHZH"},
        {Utf8ToGbk(candidate::kBranch), "YYB"}};
    const std::string balance = Utf8ToGbk(candidate::kBalance);
    for (answer.GoTop(); !answer.Eof() && candidates.GetCount() < count; answer.Skip(1)) {
      candidates.Append(nullptr, true);
      for (const auto& [to, from] : copies) candidates.Set(to.c_str(), answer.GetString(from).c_str());
      candidates.Set(balance.c_str(), answer.GetDouble("SRYE"));
    }
    return true;
  }

  // Presses the export button for `bank` with `answers` queued and times it
  // to the closing message, which must be `success`.
  bool Export(const std::string& bank, const std::string& path, std::initializer_list<int> answers,
              const char* success, Measurement& m) {
    std::string error;
    if (!movara::ui::PickEntry(*Panel(), panel::kBank, bank, error) ||
        !movara::ui::SetText(*Panel(), panel::kBrokerCode, "1234", error) ||
        !movara::ui::SetText(*Panel(), panel::kFileName, path, error))
      return Fail(error);
    for (int answer : answers) Prompter().QueueAnswer(answer);
    ResetPeak();
    if (!Timed(m, [&] { return movara::ui::Click(*Panel(), panel::kExport, error); })) return Fail(error);
    const auto& messages = Prompter().Messages();
    if (messages.empty() || messages.back().text != Utf8ToGbk(success))
      return Fail("the export ended with: " + (messages.empty() ? "nothing" : movara::GbkToUtf8(messages.back().text)));
    return true;
  }

  // Candidates whose result is "生成成功".
  long Written() {
    CMemRecord& candidates = Panel()->m_recCandidate;
    const std::string result = Utf8ToGbk(candidate::kResult), written = Utf8ToGbk("生成成功");
    long count = 0;
    for (int row = 0; row < candidates.GetCount(); ++row) count += candidates.GetString(result.c_str(), row) == written;
    return count;
  }
};

// ABC's files for every mode-2 candidate of the branches.
bool MeasureAbc(const Options& options, Measurement& m) {
  Child child(options);
  std::string error;
  const std::string branches = BranchesOrAll(options.database, options.branches);
  if (!child.Panel() || !child.Bench().Select(2, branches, OldBankCodes(options.database), "RMB") ||
      !movara::ui::Click(*child.Panel(), panel::kQuery, error))
    return child.Fail(child.Bench().Error() + error);
  const CMemRecord& candidates = child.Panel()->m_recCandidate;
  m.rows = candidates.GetCount();
  const long customerRow = child.CustomerRowSize(customer::kColumns);
  if (!child.Export("NYYH", OutPath(options, "NYYH.DAT"), {movara::ui::kIdOk}, "生成恒生接口批量移行格式文件成功", m))
    return false;
  // Every customer of the branches is fetched, one details row each.
  m.rowSize = candidates.GetSize() + customerRow * CustomersOf(options.database, branches) / m.rows;
  return true;
}

// ICBC's file for 20,000 candidates in single-customer mode, each
// registered.
bool MeasureIcbc(const Options& options, Measurement& m) {
  Child child(options);
  if (!child.Panel() || !child.EnterCandidates(CandidateStatement(options.database), options.registrations)) return false;
  const long customerRow = child.CustomerRowSize(customer::kIcbcColumns);
  if (!child.Export("GSYH", OutPath(options, "GSYH.DAT"),
                    {movara::ui::kIdNo, movara::ui::kIdYes, movara::ui::kIdOk}, "生成工行批量移行文件成功", m))
    return false;
  m.rows = child.Written();
  CMemRecord output;
  output.Create("CUSTFLAG[C1],QSDM[C8],YYB[C4],ZJZH[C14],JGBZ[C1],KHXM[C32],BZ[C3],YHZH[C19],SRYE[R14.2],CHBZ[C1],"
                "ZJLB[C1],ZJBH[C30],DZ[C60],YZBM[C6],DH[C20],MOBILE[C11],EMAIL[C60]");
  m.rowSize = child.Panel()->m_recCandidate.GetSize() + customerRow + output.GetSize();
  return m.rows == options.registrations || child.Fail(std::to_string(m.rows) + " registered");
}

// Five candidates in single-customer mode: their customers only are read.
bool MeasureSingle(const Options& options, Measurement& m) {
  Child child(options);
  if (!child.Panel() || !child.EnterCandidates(CandidateStatement(options.database), kSingleCandidates)) return false;
  m.rows = kSingleCandidates;
  return child.Export("NYYH", OutPath(options, "SINGLE.DAT"), {movara::ui::kIdOk}, "生成恒生接口批量移行格式文件成功", m);
}

int RunChild(const Options& options) {
  Measurement m;
  const bool ok = options.child == "abc"      ? MeasureAbc(options, m)
                  : options.child == "icbc"   ? MeasureIcbc(options, m)
                  : options.child == "loop"   ? MeasureInsertLoop(options.database, options.registrations, m)
                  : options.child == "single" ? MeasureSingle(options, m)
                                              : false;
  if (!ok) return 1;
  PrintMeasurement(m);
  return 0;
}

// ---- the run ----

// Order-free digest of a file's lines, read as GBK (ours) or UTF-8 (the
// client's), without their line ends.
struct LineDigest {
  long lines = 0;
  unsigned long long sum = 0;
  bool operator==(const LineDigest&) const = default;
};

LineDigest Digest(const std::string& path, bool gbk) {
  LineDigest digest;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = gbk ? movara::GbkToUtf8(line) : line;
    unsigned long long hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    digest.sum += hash;
    ++digest.lines;
  }
  return digest;
}

bool SameLines(const std::string& ours, const std::string& shells) {
  return RunApart([&] {
    const LineDigest a = Digest(ours, true), b = Digest(shells, false);
    std::printf("  the client's %ld lines %s the export's %ld main-file lines\n", b.lines,
                a == b ? "are" : "are NOT", a.lines);
    return a == b;
  });
}

double MiB(long kib) { return kib / 1024.0; }

void ReportMemory(const Measurement& m) {
  std::printf("  peak %.0f MiB (+%.0f MiB during the export) against %ld rows x %ld B = %.0f MiB\n", MiB(m.peakKiB),
              MiB(m.peakKiB - m.baselineKiB), m.rows, m.rowSize, m.rows * m.rowSize / 1048576.0);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--customers") options.customers = std::stol(value);
    else if (arg == "--branches") options.branches = value;
    else if (arg == "--out") options.out = value;
    else if (arg == "--sqlite3") options.sqlite3 = value;
    else if (arg == "--psql") options.psql = value;
    else if (arg == "--registrations") options.registrations = std::max(1, std::stoi(value));
    else if (arg == "--runs") options.runs = std::max(1, std::stoi(value));
    else if (arg == "--child") options.child = value;
    else return false;
  }
  if (options.out.empty()) options.out = DefaultOutFolder(options.database, "export-bench");
  return !options.database.empty() && argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: movara-bench-export --db FILE|postgresql://... [--customers N] [--branches CODES] [--out DIR]"
                 " [--registrations N] [--runs R] [--sqlite3 PATH] [--psql PATH]\n";
    return 2;
  }
  if (!options.child.empty()) return RunChild(options);

  std::string password;
  if (!PrepareDatabase(options.database, options.customers, kBenchOperator, password)) return 1;
  options.branches = BranchesOrAll(options.database, options.branches);
  fs::create_directories(options.out);
  const std::string log = OutPath(options, "export-bench.log");
  std::ofstream(log, std::ios::trunc);  // this run's messages only
  const std::vector<std::string> common{"--db",        options.database,
                                        "--out",       options.out,
                                        "--branches",  options.branches,
                                        "--customers", std::to_string(options.customers),
                                        "--registrations", std::to_string(options.registrations)};
  const auto fresh = [&](const char* kind, Measurement& m) {
    std::vector<std::string> arguments{"--child", kind};
    arguments.insert(arguments.end(), common.begin(), common.end());
    if (RunFresh(arguments, password, log, m)) return true;
    std::cerr << kind << ": the measurement failed (see " << log << ")\n";
    return false;
  };
  std::printf("measurements started from a process of %ld KiB\n", ResidentKiB());

  Measurement abc, shell, single, loop, clientLoop, icbc, warm;
  const std::string client = ClientName(options.database);
  const std::string shellOutput = OutPath(options, "shell-main.txt");
  const std::vector<std::string> shellCommand =
      ClientQuery(options.database, ShellMainLines(options.database, options.branches), ClientProgram(options));
  if (!RemoveRegistrations(options.database) || !RunProgram(shellCommand, "/dev/null", warm)) {  // warms the page cache
    std::cerr << client << " failed (install the " << (client == "psql" ? "postgresql-client" : "sqlite3")
              << " package)\n";
    return 1;
  }
  // Rounds interleave the export and the client, so that a slow spell of
  // the machine hits both alike; each figure is the median of its rounds.
  std::vector<Measurement> abcs, shells;
  for (int round = 0; round < options.runs; ++round) {
    if (!fresh("abc", abc) || !RunProgram(shellCommand, shellOutput, shell)) return 1;
    abcs.push_back(abc);
    shells.push_back(shell);
  }
  abc = MedianByTime(abcs);
  shell = MedianByTime(shells);
  if (!fresh("single", single)) return 1;
  const std::string loopScript = OutPath(options, "client-loop.sql");
  for (int round = 0; round < kRegistrationRounds; ++round) {
    Measurement loopRound, clientRound, icbcRound;
    if (!fresh("loop", loopRound) || !RemoveRegistrations(options.database) || !fresh("icbc", icbcRound) ||
        !RemoveRegistrations(options.database))
      return 1;
    if (OnPostgres(options.database) &&
        (!MeasureClientLoop(options.database, options.registrations, ClientProgram(options), loopScript, clientRound) ||
         !RemoveRegistrations(options.database))) {
      std::cerr << "the " << client << " loop failed\n";
      return 1;
    }
    if (round == 0 || loopRound.seconds < loop.seconds) loop = loopRound;
    if (round == 0 || clientRound.seconds < clientLoop.seconds) clientLoop = clientRound;
    if (round == 0 || icbcRound.seconds < icbc.seconds) icbc = icbcRound;
  }

  std::printf("ABC export of every mode-2 candidate of branches %s, %ld candidates: %.3f s; %s, the same main-file "
              "lines: %.3f s; %.2fx the client (target %.1fx; the median of %d rounds each)\n",
              options.branches.c_str(), abc.rows, abc.seconds, client.c_str(), shell.seconds, abc.seconds / shell.seconds,
              kAbcTarget, options.runs);
  const bool sameLines = SameLines(OutPath(options, "NYYH.DAT"), shellOutput);
  ReportMemory(abc);
  std::printf("  the client's peak %.0f MiB\n", MiB(shell.peakKiB));
  std::printf("ICBC export of %ld candidates, each registered: %.3f s, %.3f ms a registration; the bare INSERT loop: "
              "%.3f s, %.3f ms a row; %.2fx the loop (target %.1fx; the faster of %d turns each)\n",
              icbc.rows, icbc.seconds, 1000 * icbc.seconds / icbc.rows, loop.seconds, 1000 * loop.seconds / loop.rows,
              (icbc.seconds / icbc.rows) / (loop.seconds / loop.rows), kIcbcTarget, kRegistrationRounds);
  ReportMemory(icbc);
  std::printf("  the loop's peak %.0f MiB\n", MiB(loop.peakKiB));
  if (OnPostgres(options.database)) {
    std::printf("  the same loop as a %s script: %.3f s, %.3f ms a row; the export %.2fx it (target %.1fx)\n",
                client.c_str(), clientLoop.seconds, 1000 * clientLoop.seconds / clientLoop.rows,
                (icbc.seconds / icbc.rows) / (clientLoop.seconds / clientLoop.rows), kIcbcTarget);
  }
  std::printf("ABC export of %ld candidates in single-customer mode: %.3f s\n", single.rows, single.seconds);

  for (const char* name : {"NYYH.DAT", "CGZJ.DAT", "GSYH.DAT", "SINGLE.DAT", "shell-main.txt", "client-loop.sql"})
    fs::remove(OutPath(options, name));
  return sameLines ? 0 : 1;
}
