// The export of each layout through the real pipeline, run once for every
// call of the bank files it makes with that call failing, short or
// interrupted; and the exports that register, over TCP and over TLS, once
// for every socket call. Whatever the call, the run must leave under the
// operator's names the files there were or the complete new ones, tell the
// operator what failed, report no success for what failed, and leave in the
// back-end exactly the registrations it reported (a registration whose
// answer was lost on the way may have been made).

#include "tests/faults/Sweep.h"
#include "tests/panel/ExportFixture.h"
#include "tests/panel/PanelFixture.h"

#include "bankfile/BankProfiles.h"
#include "bankfile/CandidateFields.h"
#include "panel/ExportPipeline.h"
#include "platform/text/Gbk.h"
#include "platform/ui/TesselDialog.h"
#include "tests/support/StoreAccess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using movara::ui::kIdNo;
using movara::ui::kIdYes;

// 000100000006 has a correspondence already: its registration is refused.
constexpr char kRegistered[] =
    "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES ('000100000006', '10000006', 'RMB', 'JSYH', '');";
constexpr char kUndoRegistrations[] = "DELETE FROM tCGZHDY WHERE ZJZH LIKE '0001%' AND ZJZH <> '000100000006'";

// Customer, fund account, bank account; 10000003 has no customer details.
struct Candidate {
  const char* customer;
  const char* account;
  const char* bankAccount;
};
constexpr Candidate kCandidates[] = {
    {"10000001", "000100000001", "6222000011112222"},
    {"10000002", "000100000002", ""},
    {"10000003", "000100000003", ""},
    {"10000006", "000100000006", "K0006"},
};

// The list names 6222000011112222 as ICBC's customer 10000001.
constexpr char kAccountList[] = "6222000011119999 000100000001 张億 11010519491231002X 6222000011112222\r\n";

struct Layout {
  const char* name;
  const char* bank;
  const char* currency;
  std::vector<int> answers;  // to the Yes/No questions
  bool accountList;
};
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

const Layout kLayouts[] = {
    {"Icbc", "GSYH", "RMB", {kIdNo, kIdYes}, false},
    {"IcbcAccountList", "GSYH", "RMB", {kIdYes, kIdYes}, true},
    {"IndustrialBank", "XYYH", "RMB", {}, false},
    {"Abc", "NYYH", "USD", {}, false},
    {"Ccb", "JSYH", "EUR", {}, false},
    {"Boc", "ZGYH", "HKD", {}, false},
};

// What an export left.
struct Outcome {
  panel::ExportSummary summary;
  Strings results;              // 处理结果 of each candidate, UTF-8
  std::vector<std::string> files;  // bytes under each of the export's names
  Strings names;                // the folder's names (hidden ones too)
  Rows correspondences;         // of the candidates' accounts
  std::vector<movara::ui::MessagePrompt> messages;
};

bool Same(const Outcome& a, const Outcome& b) {
  const auto texts = [](const std::vector<movara::ui::MessagePrompt>& messages) {
    std::vector<std::pair<std::string, unsigned>> out;
    for (const auto& m : messages) out.emplace_back(m.text, m.style);
    return out;
  };
  return a.summary.committed == b.summary.committed && a.summary.written == b.summary.written &&
         a.summary.refused == b.summary.refused && a.summary.notFound == b.summary.notFound &&
         a.summary.notWritten == b.summary.notWritten && a.results == b.results && a.files == b.files &&
         a.names == b.names && a.correspondences == b.correspondences && texts(a.messages) == texts(b.messages);
}

std::string Describe(const Outcome& o) {
  std::ostringstream out;
  out << "committed " << o.summary.committed << ", written " << o.summary.written << ", refused "
      << o.summary.refused << "; results:";
  for (const std::string& r : o.results) out << " [" << r << "]";
  out << "; messages:";
  for (const auto& m : o.messages) out << " [" << m.style << " " << GbkToUtf8(m.text) << "]";
  out << "; names:";
  for (const std::string& n : o.names) out << " " << n;
  out << "; registered:";
  for (const auto& row : o.correspondences) out << " " << row[0] << "/" << row[2];
  return out.str();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Strings LinesOf(const std::string& bytes) {
  Strings lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr char kWritten[] = "生成成功";
constexpr char kRegisteredNotWritten[] = "已登记,文件未生成";
constexpr char kNotWritten[] = "文件未生成";

bool Starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
// A result that is the channel's failure (its codes are -9001 and on): the
// request may or may not have reached the back-end.
bool ChannelFailure(const std::string& result) { return Starts(result, "-900"); }

class ExportSweep {
 public:
  ExportSweep(const Layout& layout, const std::string& folderName)
      : m_layout(layout),
        m_bank(bankfile::FindBankProfile(layout.bank)),
        m_dir(fs::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()))) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    EXPECT_TRUE(m_candidates.Create(Utf8ToGbk(candidate::kDefinition).c_str()));
    for (const Candidate& c : kCandidates) {
      m_candidates.Append(nullptr, true);
      m_candidates.Set(Utf8ToGbk("客户号").c_str(), c.customer);
      m_candidates.Set(Utf8ToGbk("资金帐号").c_str(), c.account);
      m_candidates.Set(Utf8ToGbk("银行帐号").c_str(), c.bankAccount);
      m_candidates.Set(Utf8ToGbk("营业部").c_str(), "0101");
      m_candidates.Set(Utf8ToGbk("上日余额").c_str(), 1.5);
    }
    m_request.bank = m_bank;
    m_request.currency = layout.currency;
    m_request.brokerCode = "1234";
    m_request.path = (m_dir / (std::string(layout.bank) + ".DAT")).string();
    m_request.candidates = &m_candidates;
    for (const std::string& path : m_bank->layout->Paths(m_request.path)) {
      m_paths.push_back(path);
      m_old.push_back("old " + fs::path(path).filename().string() + "\r\n");
    }
    m_list = (m_dir / "ICBC.TXT").string();
    std::ofstream(m_list, std::ios::binary) << Utf8ToGbk(kAccountList);
  }
  ~ExportSweep() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // The old files back under the names and nothing else beside them but
  // the account list, no registration, empty results. `listOpens` false:
  // the list picked is one that cannot be opened.
  void Ready(bool listOpens = true) {
    std::string error;
    EXPECT_TRUE(movara::test::ExecOn(m_fixture.backend.Path(), kUndoRegistrations, error)) << error;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path() != m_list) fs::remove(entry.path());
    for (size_t i = 0; i < m_paths.size(); ++i) std::ofstream(m_paths[i], std::ios::binary) << m_old[i];
    for (int row = 0; row < m_candidates.GetCount(); ++row) m_candidates.Set(Utf8ToGbk("处理结果").c_str(), "", row);
    m_prompter = std::make_unique<movara::test::SweepPrompter>();
    for (int answer : m_layout.answers) m_prompter->QueueAnswer(answer);
    if (m_layout.accountList) m_prompter->QueueFile(listOpens ? m_list : m_list + ".missing");
    m_owner.SetPrompter(m_prompter.get());
    m_before = Observe();
  }

  // The export on `channel` (the in-process one when null).
  void Run(CCustomFix* channel = nullptr) {
    const backend::HostLink host{channel ? channel : &m_fixture.backend.Channel(), &m_fixture.dict, "Movara", 31031};
    m_summary = panel::RunExport(m_request, {m_owner, host, m_permitted});
  }

  Outcome Observe() const {
    Outcome o;
    o.summary = m_summary;
    for (int row = 0; row < m_candidates.GetCount(); ++row)
      o.results.push_back(GbkToUtf8(m_candidates.GetString(Utf8ToGbk("处理结果").c_str(), row)));
    for (const std::string& path : m_paths) o.files.push_back(ReadBytes(path));
    for (const auto& entry : fs::directory_iterator(m_dir)) o.names.push_back(entry.path().filename().string());
    std::sort(o.names.begin(), o.names.end());
    std::string error;
    movara::test::TextRows rows;
    EXPECT_TRUE(movara::test::RowsOf(m_fixture.backend.Path(),
                                     "SELECT ZJZH, KHH, YHDM, COALESCE(YHZH, '') FROM tCGZHDY WHERE ZJZH LIKE '0001%'"
                                     " ORDER BY ZJZH",
                                     rows, error))
        << error;
    o.correspondences = Rows(rows.begin(), rows.end());
    o.messages = m_prompter->Messages();
    return o;
  }

  // `got` is what a run with `fault` left, `clean` what the run without
  // one left, `unlisted` what it leaves when the account list cannot be
  // opened. `survivable`: the fault is one the export must carry on
  // through, as if nothing had happened. `fileFaults`: a failure is to name
  // the file it met.
  void Judge(const Outcome& got, const Outcome& clean, const Outcome& unlisted, const std::string& fault,
             bool survivable, bool fileFaults) const {
    if (Same(got, clean)) return;
    // An account list that cannot be opened is an empty one.
    if (m_layout.accountList && (Starts(fault, "open") || Starts(fault, "fstat")) && Same(got, unlisted)) return;
    if (fault.empty() || survivable) {
      ADD_FAILURE() << "the export did not come out as without a fault:\n  got:   " << Describe(got)
                    << "\n  clean: " << Describe(clean);
      return;
    }
    SCOPED_TRACE(Describe(got));
    ExpectNoSuccessForWhatFailed(got, clean);
    ExpectFilesWholeOrOld(got, clean, fault, fileFaults);
    ExpectRegistrationsAsReported(got, clean);
  }

  PanelFixture& Fixture() { return m_fixture; }

 private:
  // Each row as the clean run left it, or told of its failure; success
  // said only when the files are in place.
  void ExpectNoSuccessForWhatFailed(const Outcome& got, const Outcome& clean) const {
    ASSERT_EQ(got.results.size(), clean.results.size());
    for (size_t row = 0; row < got.results.size(); ++row) {
      const std::string& result = got.results[row];
      const bool told = result == clean.results[row] || ChannelFailure(result) ||
                        ((result == kRegisteredNotWritten || result == kNotWritten) && clean.results[row] == kWritten) ||
                        (result.empty() && !got.summary.committed);
      EXPECT_TRUE(told) << "row " << row << ": " << result << " (without the fault: " << clean.results[row] << ")";
      if (result == kWritten) {
        EXPECT_TRUE(got.summary.committed) << "row " << row << " written, but no file";
      }
    }
    ASSERT_FALSE(got.messages.empty());
    const movara::ui::MessagePrompt& last = got.messages.back();
    const unsigned icon = last.style & movara::ui::kMbIconMask;
    if (got.summary.committed) {
      EXPECT_NE(icon, movara::ui::kMbIconError) << GbkToUtf8(last.text);
      return;
    }
    EXPECT_EQ(icon, movara::ui::kMbIconError) << "the failure is told: " << GbkToUtf8(last.text);
    for (const auto& message : got.messages)
      EXPECT_NE(message.style, movara::ui::kMbIconInformation) << "success told: " << GbkToUtf8(message.text);
  }

  // Under every name the old file, or (committed) the new one whole; no
  // file left beside them, unless the fault kept a temporary file from
  // being removed.
  void ExpectFilesWholeOrOld(const Outcome& got, const Outcome& clean, const std::string& fault,
                             bool fileFaults) const {
    for (size_t i = 0; i < m_paths.size(); ++i) {
      SCOPED_TRACE(m_paths[i]);
      if (!got.summary.committed) {
        EXPECT_EQ(got.files[i], m_old[i]) << "the old file is intact";
        continue;
      }
      // A registration lost on the channel leaves its lines out.
      const Strings cleanLines = LinesOf(clean.files[i]);
      const Strings lines = LinesOf(got.files[i]);
      for (const std::string& line : lines)
        EXPECT_NE(std::find(cleanLines.begin(), cleanLines.end(), line), cleanLines.end()) << GbkToUtf8(line);
      EXPECT_LE(lines.size(), cleanLines.size());
    }
    if (got.summary.committed && m_bank->layout->keepsResults) {
      EXPECT_EQ(got.summary.written, std::count(got.results.begin(), got.results.end(), kWritten));
    }
    Strings left;
    for (const std::string& name : got.names)
      if (name.front() != '.' || !Starts(fault, "unlink")) left.push_back(name);
    EXPECT_EQ(left, clean.names) << "names in the folder";
    if (!got.summary.committed) {
      // The failure names the file (or the account list) that failed, or
      // says what became of the connection to the back-end.
      const std::string named = fileFaults ? Utf8ToGbk(m_dir.string()) : Utf8ToGbk("后台");
      EXPECT_TRUE(std::any_of(got.messages.begin(), got.messages.end(),
                              [&](const auto& message) { return message.text.find(named) != std::string::npos; }))
          << "a message names " << GbkToUtf8(named);
    }
  }

  // What the back-end holds for each candidate: registered where the row
  // says so and as without the fault where the back-end refused, nothing
  // new where the export never got so far, either where the channel failed.
  void ExpectRegistrationsAsReported(const Outcome& got, const Outcome& clean) const {
    const auto registeredIn = [](const Outcome& o, const std::string& account) -> std::optional<Strings> {
      for (const auto& row : o.correspondences)
        if (row[0] == account) return row;
      return std::nullopt;
    };
    const Outcome& before = m_before;
    for (size_t row = 0; row < got.results.size(); ++row) {
      const std::string account = kCandidates[row].account;
      SCOPED_TRACE(account);
      const std::optional<Strings> now = registeredIn(got, account);
      const std::string& result = got.results[row];
      if (ChannelFailure(result)) {
        EXPECT_TRUE(now == registeredIn(clean, account) || now == registeredIn(before, account));
      } else if (result == kWritten || result == kRegisteredNotWritten || result == clean.results[row]) {
        EXPECT_EQ(now, registeredIn(clean, account));
      } else {
        EXPECT_EQ(now, registeredIn(before, account)) << "the row says " << result;
      }
    }
  }

  const Layout& m_layout;
  const bankfile::BankProfile* m_bank;
  fs::path m_dir;
  PanelFixture m_fixture{"0101,0102", std::string(ExportAccountsSql()) + kRegistered};
  CTesselDialog m_owner{0};  // no window: it only owns the prompts
  const std::string m_permitted = "0101,0102";
  CMemRecord m_candidates;
  panel::ExportRequest m_request;
  std::vector<std::string> m_paths;
  std::vector<std::string> m_old;
  std::string m_list;
  std::unique_ptr<movara::test::SweepPrompter> m_prompter;
  panel::ExportSummary m_summary;
  Outcome m_before;  // the back-end as Ready leaves it
};

using movara::test::FaultSet;
using movara::test::Transport;

// Sweeps `set` over the export of `sweep`, on `channel` (the in-process
// one when null, the bank files' faults then); the runs that met a fault.
long SweepExport(ExportSweep& sweep, const FaultSet& set, CCustomFix* channel = nullptr) {
  sweep.Ready(false);
  sweep.Run(channel);
  const Outcome unlisted = sweep.Observe();
  sweep.Ready();
  sweep.Run(channel);
  const Outcome clean = sweep.Observe();
  EXPECT_TRUE(clean.summary.committed) << Describe(clean);
  movara::test::FaultInjector injector(*set.faults);
  return movara::test::Sweep(
      injector, [&] { sweep.Ready(); }, [&] { sweep.Run(channel); },
      [&](const std::string& fault) {
        sweep.Judge(sweep.Observe(), clean, unlisted, fault, set.survivable, channel == nullptr);
      });
}

class ExportFileSweep : public testing::TestWithParam<std::tuple<Layout, FaultSet>> {};

TEST_P(ExportFileSweep, EveryFileCallLeavesTheOldFilesOrTheWholeNewOnesAndTellsWhatFailed) {
  const auto& [layout, set] = GetParam();
  ExportSweep sweep(layout, "movara-file-sweep");
  EXPECT_GT(SweepExport(sweep, set), 0) << "the export makes file calls";
}

INSTANTIATE_TEST_SUITE_P(
    EachLayout, ExportFileSweep,
    testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(movara::test::kFileFaultSets)),
    [](const testing::TestParamInfo<std::tuple<Layout, FaultSet>>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

class ExportSocketSweep : public testing::TestWithParam<std::tuple<Layout, Transport, FaultSet>> {};

TEST_P(ExportSocketSweep, EverySocketCallLeavesRegisteredExactlyWhatTheRowsSay) {
  const auto& [layout, transport, set] = GetParam();
  ExportSweep sweep(layout, "movara-socket-sweep");
  movara::test::ListenedBackend listened(sweep.Fixture().backend, transport.tls);
  const std::unique_ptr<CCustomFix> channel = listened.LoggedIn();
  ASSERT_TRUE(channel);
  EXPECT_GT(SweepExport(sweep, set, channel.get()), 10) << "the export's requests go over the socket";
}

// The exports that register: ICBC's and Industrial Bank's.
const Layout kRegistering[] = {kLayouts[0], kLayouts[2]};

std::string SocketSweepName(const testing::TestParamInfo<std::tuple<Layout, Transport, FaultSet>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<2>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(Tcp, ExportSocketSweep,
                         testing::Combine(testing::ValuesIn(kRegistering), testing::Values(movara::test::kTcp),
                                          testing::ValuesIn(movara::test::kSocketFaultSets)),
                         SocketSweepName);
INSTANTIATE_TEST_SUITE_P(Tls, ExportSocketSweep,
                         testing::Combine(testing::ValuesIn(kRegistering), testing::Values(movara::test::kTls),
                                          testing::ValuesIn(movara::test::kTlsFaultSets)),
                         SocketSweepName);

}  // namespace
