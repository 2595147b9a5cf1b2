// The desktop killed in the middle of an export that registers: movara-run
// carries out an operator's ICBC or Industrial Bank export over TCP against
// movara-server in a process of its own, and is killed (SIGKILL) while it
// walks the candidates, registering them. Then under the export's names
// stands the old file or none, the back-end holds exactly the
// registrations it acknowledged, each once and each journaled in the
// export's unclosed batch, and exporting the same candidates again answers
// those as repeats and writes the whole file.

#include "tests/server/ServerProcess.h"

#include "bankfile/BankProfiles.h"
#include "bankfile/CandidateFields.h"
#include "panel/CandidateStatement.h"
#include "panel/ExportPipeline.h"
#include "platform/comm/Channel.h"
#include "platform/comm/TcpTransport.h"
#include "platform/shell/VarnoDict.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using movara::server::testing::ServerProcess;
using namespace std::chrono_literals;

constexpr char kOperator[] = "demo";
constexpr char kPassword[] = "crash-password";
// Enough for some 800 candidates in each export, so that the runner is
// still walking them when it is killed.
constexpr int64_t kCustomers = 20000;
// Registrations the back-end has logged when the runner is killed.
constexpr size_t kKilledAfter = 20;

struct CrashCase {
  const char* name;
  const char* bank;
  const char* branches;
  const char* oldBanks;
  const char* brokerCode;
  std::vector<int> answers;  // to the export's Yes/No questions
  bool oldFile;              // a file of the export's name was there before
};
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

const CrashCase kCases[] = {
    {"Icbc", "GSYH", "0101,0102", "GSYH", "1234", {movara::ui::kIdNo, movara::ui::kIdYes}, true},
    {"IndustrialBank", "XYYH", "0102", "GSYH,JTYH", "XY000001", {}, false},
};

// A candidate field's name as the record set holds it (GBK): this file's
// literals are UTF-8.
std::string Field(const char* name) { return Utf8ToGbk(name); }

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The operator's steps: the query in branch mode, then the export.
std::string Script(const CrashCase& c) {
  std::string script = "click 9013\ntext 9002 " + std::string(c.branches) + "\ntick 9019 " + c.oldBanks +
                       "\npick 9020 RMB\nclick 9018\npick 9011 " + c.bank + "\ntext 9027 " + c.brokerCode +
                       "\ntext 9024 " + c.bank + ".DAT\n";
  for (int answer : c.answers) script += answer == movara::ui::kIdYes ? "answer yes\n" : "answer no\n";
  return script + "answer ok\nclick 9023\n";
}

// The fund accounts of the back-end's log lines of new registrations.
std::multiset<std::string> RegisteredIn(const std::string& log) {
  std::multiset<std::string> accounts;
  const std::string marker = "register new operator=" + std::string(kOperator) + " fund=";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t from = at + marker.size();
    accounts.insert(log.substr(from, log.find(' ', from) - from));
  }
  return accounts;
}

// What an export through the pipeline left.
struct Exported {
  panel::ExportSummary summary;
  std::vector<std::string> results;
  std::vector<std::string> files;
};

class HostCrash : public testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("movara-host-crash-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "work");
    std::string error, branches;
    m_database = movara::test::NewLocation(m_dir, "firm", error);
    ASSERT_FALSE(m_database.empty()) << error;
    ASSERT_TRUE(movara::server::CreateDemoDatabase(m_database, kCustomers, 1, error)) << error;
    ASSERT_TRUE(movara::server::AllBranchCodes(m_database, branches, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator(m_database, kOperator, kPassword, branches, error)) << error;
    m_permitted = branches;
  }
  void TearDown() override {
    for (const std::string& location : {m_database, m_reference})
      if (!location.empty()) movara::test::DropLocation(location);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // The candidates the runner's query finds, as the panel holds them.
  void Candidates(const CrashCase& c, CMemRecord& candidates) const {
    movara::test::TextRows rows;
    std::string error;
    ASSERT_TRUE(movara::test::RowsOf(m_database, BuildCandidateStatement(1, c.branches, c.oldBanks, "RMB"), rows, error))
        << error;
    ASSERT_TRUE(candidates.Create(Field(candidate::kDefinition).c_str()));
    for (const auto& row : rows) {  // KHH, KHXM, ZJZH, SRYE, YHZH, YYB
      candidates.Append(nullptr, true);
      candidates.Set(Field(candidate::kCustomer).c_str(), row[0].c_str());
      candidates.Set(Field(candidate::kCustomerName).c_str(), Utf8ToGbk(row[1]).c_str());
      candidates.Set(Field(candidate::kFundAccount).c_str(), row[2].c_str());
      candidates.Set(Field(candidate::kBalance).c_str(), std::atof(row[3].c_str()));
      candidates.Set(Field(candidate::kBankAccount).c_str(), row[4].c_str());
      candidates.Set(Field(candidate::kBranch).c_str(), row[5].c_str());
    }
  }

  // The export of `candidates` through the pipeline, over TCP to `server`,
  // into `folder`.
  Exported Export(const CrashCase& c, const ServerProcess& server, CMemRecord& candidates, const fs::path& folder) {
    CCustomFix channel(std::make_unique<movara::comm::TcpTransport>("127.0.0.1", server.Port()));
    EXPECT_TRUE(channel.Login(kOperator, kPassword)) << GbkToUtf8(channel.GetErrMsg());
    CVARNODict dict(&channel);
    const backend::HostLink host{&channel, &dict, "Movara", 31031};
    movara::ui::ScriptedPrompter prompter;
    for (int answer : c.answers) prompter.QueueAnswer(answer);
    prompter.QueueAnswer(movara::ui::kIdOk);
    CTesselDialog owner{0};
    owner.SetPrompter(&prompter);
    panel::ExportRequest request;
    request.bank = bankfile::FindBankProfile(c.bank);
    request.mode = 1;
    request.currency = "RMB";
    request.brokerCode = c.brokerCode;
    request.branches = c.branches;
    request.path = (folder / (std::string(c.bank) + ".DAT")).string();
    request.candidates = &candidates;
    Exported exported;
    exported.summary = panel::RunExport(request, {owner, host, m_permitted});
    EXPECT_TRUE(prompter.Unexpected().empty()) << prompter.Unexpected().front();
    for (int row = 0; row < candidates.GetCount(); ++row)
      exported.results.push_back(GbkToUtf8(candidates.GetString(Field(candidate::kResult).c_str(), row)));
    for (const std::string& path : request.bank->layout->Paths(request.path)) exported.files.push_back(Read(path));
    return exported;
  }

  // movara-run carrying out `c`'s export in the work folder against
  // `server`, killed once the back-end has logged kKilledAfter of its
  // registrations.
  void RunAndKill(const CrashCase& c, const ServerProcess& server) {
    const fs::path script = m_dir / "export.run";
    std::ofstream(script) << Script(c);
    const pid_t runner = fork();
    if (runner == 0) {
      if (chdir((m_dir / "work").c_str()) != 0) _exit(127);
      const int out = open((m_dir / "transcript.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      setenv("MOVARA_PASSWORD", kPassword, 1);
      const std::string backend = "tcp://127.0.0.1:" + std::to_string(server.Port());
      execl(MOVARA_INSTALLED_RUNNER, MOVARA_INSTALLED_RUNNER, "--backend", backend.c_str(), "--operator", kOperator,
            script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(runner, 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (RegisteredIn(server.Log()).size() < kKilledAfter && std::chrono::steady_clock::now() < deadline &&
           waitpid(runner, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(1ms);
    }
    kill(runner, SIGKILL);
    int status = 0;
    waitpid(runner, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the runner ended before it was killed: " << Read(m_dir / "transcript.jsonl");
    // The back-end has done with the connection: a request it was carrying
    // out is committed or not.
    ASSERT_TRUE(server.LogGets("session closed")) << server.Log();
  }

  fs::path m_dir;
  std::string m_database;
  std::string m_reference;
  std::string m_permitted;
};

TEST_P(HostCrash, KilledAmidAnExportItLeavesTheOldFileAndExactlyTheAcknowledgedRegistrations) {
  const CrashCase& c = GetParam();
  std::string error;
  CMemRecord candidates;
  Candidates(c, candidates);
  ASSERT_GT(candidates.GetCount(), 500);

  // What an export without a crash writes, on a copy of the database.
  m_reference = movara::test::CopyLocation(m_database, m_dir, "reference", error);
  ASSERT_FALSE(m_reference.empty()) << error;
  Exported clean;
  {
    ServerProcess reference;
    ASSERT_TRUE(reference.Serve(m_reference, {}, error)) << error;
    fs::create_directories(m_dir / "reference");
    CMemRecord own;
    Candidates(c, own);
    clean = Export(c, reference, own, m_dir / "reference");
    ASSERT_TRUE(clean.summary.committed);
    ASSERT_EQ(clean.summary.written, candidates.GetCount() - clean.summary.notFound - clean.summary.refused);
  }

  const fs::path work = m_dir / "work";
  const std::string name = std::string(c.bank) + ".DAT";
  if (c.oldFile) std::ofstream(work / name, std::ios::binary) << "old file\r\n";
  ServerProcess server;
  ASSERT_TRUE(server.Serve(m_database, {}, error)) << error;
  RunAndKill(c, server);

  // Under the export's names the old file, or none; a temporary file of
  // the runner's may be left beside them, under a hidden name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work))
    if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, c.oldFile ? std::vector<std::string>{name} : std::vector<std::string>{});
  if (c.oldFile) {
    EXPECT_EQ(Read(work / name), "old file\r\n");
  }

  // Exactly what the back-end logged as registered, each once: the runner
  // was told of each, or was killed before its answer came.
  const std::multiset<std::string> logged = RegisteredIn(server.Log());
  ASSERT_GE(logged.size(), kKilledAfter);
  ASSERT_LT(logged.size(), static_cast<size_t>(candidates.GetCount())) << "killed in the middle of the candidates";
  std::string list;
  for (int row = 0; row < candidates.GetCount(); ++row)
    list += (row ? ",'" : "'") + candidates.GetString(Field(candidate::kFundAccount).c_str(), row) + "'";
  movara::test::TextRows rows;
  ASSERT_TRUE(movara::test::RowsOf(m_database, "SELECT ZJZH FROM tCGZHDY WHERE ZJZH IN (" + list + ") ORDER BY ZJZH",
                                   rows, error))
      << error;
  std::multiset<std::string> registered;
  for (const auto& row : rows) registered.insert(row[0]);
  EXPECT_EQ(registered, logged);
  EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()).size(), logged.size()) << "each once";
  // The journal holds one successful registration for each, all in the
  // batch the killed export opened, which was never closed.
  movara::test::TextRows journal;
  ASSERT_TRUE(movara::test::RowsOf(m_database, "SELECT ZJZH, PCH FROM tCGZHRZ WHERE GNH = 203306 AND FHM = 0",
                                   journal, error))
      << error;
  std::multiset<std::string> journaled;
  std::set<std::string> batches;
  for (const auto& row : journal) {
    journaled.insert(row[0]);
    batches.insert(row[1]);
  }
  EXPECT_EQ(journaled, logged);
  ASSERT_EQ(batches.size(), 1u) << "the registrations of one export carry its batch";
  movara::test::TextRows batch;
  ASSERT_TRUE(movara::test::RowsOf(m_database,
                                   "SELECT YHDM, LX, coalesce(JSSJ, -1) FROM tCGPC WHERE PCH = " + *batches.begin(),
                                   batch, error))
      << error;
  EXPECT_EQ(batch, (movara::test::TextRows{{c.bank, "export", "-1"}}));

  // The same candidates again: those registered answer as repeats (no new
  // registration), and the file is the one an export without a crash
  // writes.
  const size_t before = RegisteredIn(server.Log()).size();
  const Exported again = Export(c, server, candidates, work);
  EXPECT_EQ(again.results, clean.results);
  EXPECT_EQ(again.summary.written, clean.summary.written);
  ASSERT_EQ(again.files.size(), clean.files.size());
  for (size_t i = 0; i < again.files.size(); ++i) EXPECT_TRUE(again.files[i] == clean.files[i]) << "file " << i;
  const std::multiset<std::string> all = RegisteredIn(server.Log());
  EXPECT_EQ(all.size() - before + logged.size(), static_cast<size_t>(clean.summary.written))
      << "the registrations made before the crash are not made again";
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

INSTANTIATE_TEST_SUITE_P(RegisteringExports, HostCrash, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
