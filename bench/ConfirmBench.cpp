// Confirmation benchmark, on the demo database of the other benchmarks:
//   - a reply file of 1,000,000 lines in the layout of the Hundsun-interface
//     banks (fund account|depository account|), read into the confirmation
//     dialog's record set as the dialog opens (from the import button to the
//     dialog showing its rows), beside awk -F'|' printing the same two fields
//     of the same file to /dev/null;
//   - the part of that read no reader can save: as many empty rows appended
//     to a record set of the reply's definition;
//   - "确定" over a reply of 20,000 lines, one registration (203306) each, in
//     process, beside the bare INSERT loop of the export benchmark.
// Each runs in this program started again with exec (Measure.h): the read
// and awk in three turns (the median of each), the confirmation and the
// loop in two (the faster of each); the figures are seconds and peak memory
// against rows times their bytes in memory.
//
//   movara-bench-confirm --db FILE|postgresql://... [--customers N] [--lines N] [--out DIR] [--awk PATH]
//
// The database is created when it is missing (Measure.h); the
// registrations made are removed again. The reply files go to DIR (default:
// beside FILE, or ./confirm-bench) and are removed at the end; the children's messages and the
// back-end's log go to DIR/confirm-bench.log.

#include "BenchPanel.h"
#include "Measure.h"
#include "RegistrationLoop.h"
#include "bankfile/ReplyReaders.h"
#include "panel/BankConfirmDlg.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"
#include "server/store/Factory.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using movara::Utf8ToGbk;

constexpr int kConfirmations = 20'000;
constexpr double kConfirmTarget = 1.5;
// The read and awk are short and the machine's noise is not: three turns
// each, the median taken. Registrations wait for the disk: two turns each,
// the faster taken, as the export benchmark does.
constexpr int kReadRounds = 3;
constexpr int kRegistrationRounds = 2;

struct Options {
  std::string database;
  long customers = 1'000'000;
  long lines = 1'000'000;
  std::string out;
  std::string awk = "awk";
  std::string child;  // "read", "rows", "confirm" or "loop": one measurement, printed
};

std::string OutPath(const Options& options, const char* name) { return (fs::path(options.out) / name).string(); }

// The depository account the made-up bank reports for the n-th line.
std::string DepositoryAccount(long n) {
  char text[24];
  std::snprintf(text, sizeof text, "9555%012ld", n);
  return text;
}

// Writes a reply of the Hundsun-interface layout, one line per fund account
// of `statement` (its first column), in a child process. False when the
// statement gave fewer than `lines` accounts.
bool WriteReply(const std::string& database, const std::string& statement, long lines, const std::string& path) {
  return RunApart([&] {
    namespace store = movara::server::store;
    std::string error;
    std::shared_ptr<store::Store> opened = store::OpenStore(database, error);
    std::unique_ptr<store::Connection> db = opened ? opened->OpenReader(error) : nullptr;
    std::unique_ptr<store::Query> accounts = db ? db->Prepare(statement, error) : nullptr;
    std::ofstream out(path, std::ios::binary);
    long written = 0;
    while (accounts && written < lines && accounts->Next() == store::Step::Row)
      out << accounts->Text(0) << '|' << DepositoryAccount(written++) << "|\r\n";
    if (written == lines && out.flush()) return true;
    std::cerr << path << ": " << written << " of " << lines << " lines written " << error << std::endl;
    return false;
  });
}

// ---- the measurements, each in a process of its own ----

class Child : public BenchChild {
 public:
  explicit Child(const Options& options) : BenchChild(options.database, kBenchOperator, options.child) {}

  // Presses the import button for Industrial Bank with `reply` as the file
  // chosen; `inside` runs in the open dialog, which is then left with
  // "退出". `m` gets the time from the press to the dialog open with its
  // rows, and the memory that took.
  bool Import(const std::string& reply, Measurement& m, const std::function<bool(CBankConfirmDlg&)>& inside) {
    CMigrationDlg* panel = Panel();
    std::string error;
    if (panel == nullptr) return Fail(Bench().Error());
    if (!movara::ui::PickEntry(*panel, panel::kBank, "XYYH", error)) return Fail(error);
    Prompter().QueueFile(reply);
    bool done = false;
    QObject guard;
    ResetPeak();
    m.baselineKiB = ResidentKiB();
    const auto start = Clock::now();
    QTimer::singleShot(0, &guard, [&] {
      m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      m.peakKiB = PeakKiB();
      auto* dialog = dynamic_cast<CBankConfirmDlg*>(CTesselDialog::TopMost());
      if (dialog == nullptr) return;
      done = inside(*dialog);
      movara::ui::Click(*dialog, movara::ui::kIdCancel, error);
    });
    if (!movara::ui::Click(*panel, panel::kImport, error)) return Fail(error);
    return done || Fail("the dialog did not open, or did not do its work " + error);
  }

  // Presses "确定" with Yes queued; `m` gets its time and the rows whose
  // result is "处理成功".
  bool Confirm(CBankConfirmDlg& dialog, Measurement& m) {
    std::string error;
    Prompter().QueueAnswer(movara::ui::kIdYes);
    ResetPeak();
    if (!Timed(m, [&] { return movara::ui::Click(dialog, movara::ui::kIdOk, error); })) return Fail(error);
    const CMemRecord& rows = dialog.m_recReply;
    const std::string done = Utf8ToGbk("处理成功");
    m.rows = 0;
    for (int row = 0; row < rows.GetCount(); ++row) m.rows += rows.GetString(bankfile::kReplyResult, row) == done;
    m.rowSize = rows.GetSize();
    if (m.rows != rows.GetCount() && rows.GetCount() > 0)
      return Fail(std::to_string(rows.GetCount() - m.rows) + " rows refused, the first: " +
                  movara::GbkToUtf8(rows.GetString(bankfile::kReplyResult, 0)));
    return true;
  }
};

// The reply of a million lines into the dialog; its two fields written out
// afterwards as awk prints them, for the comparison.
bool MeasureRead(const Options& options, Measurement& m) {
  Child child(options);
  return child.Import(OutPath(options, "REPLY.DAT"), m, [&](CBankConfirmDlg& dialog) {
    const CMemRecord& rows = dialog.m_recReply;
    m.rows = rows.GetCount();
    m.rowSize = rows.GetSize();
    std::ofstream out(OutPath(options, "reply-ours.txt"), std::ios::binary);
    for (int row = 0; row < rows.GetCount(); ++row)
      out << rows.GetString(bankfile::kReplyFundAccount, row) << '|'
          << rows.GetString(bankfile::kReplyDepositoryAccount, row) << '\n';
    return m.rows == options.lines || child.Fail(std::to_string(m.rows) + " rows read");
  });
}

// As many empty rows as the reply has lines, in a record set of the
// reply's definition: the memory the rows need, touched once.
bool MeasureRows(const Options& options, Measurement& m) {
  CMemRecord record;
  bankfile::ReplyReader defines(bankfile::ReplyLayout::Hundsun, record);
  ResetPeak();
  const bool appended = Timed(m, [&] {
    for (long row = 0; row < options.lines; ++row) {
      if (!record.Append(nullptr, true)) return false;
    }
    return true;
  });
  m.rows = record.GetCount();
  m.rowSize = record.GetSize();
  return appended;
}

// "确定" over 20,000 replied accounts, each registered.
bool MeasureConfirm(const Options& options, Measurement& m) {
  Child child(options);
  Measurement opening;
  return child.Import(OutPath(options, "CONFIRM.DAT"), opening,
                      [&](CBankConfirmDlg& dialog) { return child.Confirm(dialog, m); }) &&
         (m.rows == kConfirmations || child.Fail(std::to_string(m.rows) + " registered"));
}

int RunChild(const Options& options) {
  Measurement m;
  const bool ok = options.child == "read"      ? MeasureRead(options, m)
                  : options.child == "rows"    ? MeasureRows(options, m)
                  : options.child == "confirm" ? MeasureConfirm(options, m)
                  : options.child == "loop"    ? MeasureInsertLoop(options.database, kConfirmations, m)
                                               : false;
  if (!ok) return 1;
  PrintMeasurement(m);
  return 0;
}

// ---- the run ----

bool SameFiles(const std::string& ours, const std::string& awks) {
  return RunApart([&] {
    std::ifstream a(ours, std::ios::binary), b(awks, std::ios::binary);
    std::istreambuf_iterator<char> end;
    const bool same = std::equal(std::istreambuf_iterator<char>(a), end, std::istreambuf_iterator<char>(b), end);
    std::printf("  awk's output is %sthe two fields of every row read\n", same ? "" : "NOT ");
    return same;
  });
}

double MiB(long kib) { return kib / 1024.0; }

void ReportMemory(const Measurement& m, const char* during) {
  std::printf("  peak %.0f MiB (+%.0f MiB during %s) against %ld rows x %ld B = %.0f MiB\n", MiB(m.peakKiB),
              MiB(m.peakKiB - m.baselineKiB), during, m.rows, m.rowSize, m.rows * m.rowSize / 1048576.0);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--customers") options.customers = std::stol(value);
    else if (arg == "--lines") options.lines = std::stol(value);
    else if (arg == "--out") options.out = value;
    else if (arg == "--awk") options.awk = value;
    else if (arg == "--child") options.child = value;
    else return false;
  }
  if (options.out.empty()) options.out = DefaultOutFolder(options.database, "confirm-bench");
  return !options.database.empty() && options.lines > 0 && argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: movara-bench-confirm --db FILE|postgresql://... [--customers N] [--lines N] [--out DIR] [--awk PATH]\n";
    return 2;
  }
  if (!options.child.empty()) return RunChild(options);

  std::string password;
  if (!PrepareDatabase(options.database, options.customers, kBenchOperator, password)) return 1;
  fs::create_directories(options.out);
  const std::string log = OutPath(options, "confirm-bench.log");
  std::ofstream(log, std::ios::trunc);  // this run's messages only
  const std::vector<std::string> common{"--db", options.database, "--out", options.out, "--lines",
                                        std::to_string(options.lines)};
  const auto fresh = [&](const char* kind, Measurement& m) {
    std::vector<std::string> arguments{"--child", kind};
    arguments.insert(arguments.end(), common.begin(), common.end());
    if (RunFresh(arguments, password, log, m)) return true;
    std::cerr << kind << ": the measurement failed (see " << log << ")\n";
    return false;
  };

  const std::string reply = OutPath(options, "REPLY.DAT"), awkOutput = OutPath(options, "reply-awk.txt");
  if (!RemoveRegistrations(options.database) ||
      !WriteReply(options.database, "SELECT DISTINCT ZJZH FROM tZJZH ORDER BY ZJZH", options.lines, reply) ||
      !WriteReply(options.database, "SELECT ZJZH FROM (" + RegisteredCandidates(options.database, kConfirmations) + ") C",
                  kConfirmations, OutPath(options, "CONFIRM.DAT")))
    return 1;
  std::printf("measurements started from a process of %ld KiB\n", ResidentKiB());

  // awk's output goes to /dev/null when timed, as the fetch benchmark's
  // shell does, and to a file once, for the comparison (and to warm the
  // page cache).
  const std::vector<std::string> awkCommand{options.awk, "-F|", "{ print $1 \"|\" $2 }", reply};
  Measurement warm;
  if (!RunProgram(awkCommand, awkOutput, warm)) {
    std::cerr << options.awk << " failed\n";
    return 1;
  }
  std::vector<Measurement> reads, awks;
  for (int round = 0; round < kReadRounds; ++round) {
    Measurement read, awk;
    if (!fresh("read", read) || !RunProgram(awkCommand, "/dev/null", awk)) return 1;
    reads.push_back(read);
    awks.push_back(awk);
  }
  Measurement rows;
  if (!fresh("rows", rows)) return 1;
  const Measurement read = MedianByTime(reads), awk = MedianByTime(awks);
  std::printf("reply of %ld lines into the confirmation dialog: %.3f s; awk -F'|', the same two fields: %.3f s; "
              "%.2fx awk (target 1.0x; the median of %d turns each)\n",
              read.rows, read.seconds, awk.seconds, read.seconds / awk.seconds, kReadRounds);
  const bool same = SameFiles(OutPath(options, "reply-ours.txt"), awkOutput);
  ReportMemory(read, "the read");
  std::printf("  awk's peak %.0f MiB\n", MiB(awk.peakKiB));
  std::printf("  of the read, appending %ld empty rows of %ld B alone: %.3f s\n", rows.rows, rows.rowSize,
              rows.seconds);

  Measurement loop, confirm;
  for (int round = 0; round < kRegistrationRounds; ++round) {
    Measurement loopRound, confirmRound;
    if (!fresh("loop", loopRound) || !RemoveRegistrations(options.database) || !fresh("confirm", confirmRound) ||
        !RemoveRegistrations(options.database))
      return 1;
    if (round == 0 || loopRound.seconds < loop.seconds) loop = loopRound;
    if (round == 0 || confirmRound.seconds < confirm.seconds) confirm = confirmRound;
  }
  std::printf("confirmation of %ld reply rows, each registered: %.3f s, %.3f ms a request; the bare INSERT loop: "
              "%.3f s, %.3f ms a row; %.2fx the loop (target %.1fx; the faster of %d turns each)\n",
              confirm.rows, confirm.seconds, 1000 * confirm.seconds / confirm.rows, loop.seconds,
              1000 * loop.seconds / loop.rows, (confirm.seconds / confirm.rows) / (loop.seconds / loop.rows),
              kConfirmTarget, kRegistrationRounds);
  ReportMemory(confirm, "the confirmation");
  std::printf("  the loop's peak %.0f MiB\n", MiB(loop.peakKiB));

  for (const char* name : {"REPLY.DAT", "CONFIRM.DAT", "reply-ours.txt", "reply-awk.txt"})
    fs::remove(OutPath(options, name));
  return same ? 0 : 1;
}
