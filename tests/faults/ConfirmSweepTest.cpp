// The confirmation of a bank's answer, run once for every call it makes
// with that call failing, short or interrupted: the calls that read the
// answer file, and the socket calls of its requests over TCP and TLS. An
// answer that cannot be read whole is refused with the file's name and
// nothing is sent; every row shows what became of its request, and the
// back-end holds exactly what the rows say (a request whose answer was
// lost on the way may have been carried out).

#include "tests/faults/Sweep.h"
#include "tests/panel/PanelFixture.h"

#include "panel/BankConfirmDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"
#include "tests/support/StoreAccess.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

// Customer numbers are the first 12 characters of their fund accounts.
constexpr char8_t kAccounts[] = u8R"(
DELETE FROM tZJZH; DELETE FROM tYZZZDY; DELETE FROM tCGZHDY;
INSERT INTO tZJZH VALUES
  ('00010000000101', '000100000001', '张億', '0101', 'RMB', 1, 0),
  ('00010000000201', '000100000002', 'LI', '0101', 'RMB', 1, 0),
  ('00010000000501', '000100000005', 'Exported', '0101', 'RMB', 1, 0),
  ('00010000000601', '000100000006', 'Fresh', '0101', 'RMB', 1, 0);
)";
// Ready runs this before each run. The DELETE clears what the last run changed, and 00010000000601
// gets no row, so the Industrial Bank reply has one account to register afresh.
constexpr char kCorrespondences[] = R"(
DELETE FROM tCGZHDY;
INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES
  ('00010000000101', '000100000001', 'RMB', 'GSYH', '6222000011110001'),
  ('00010000000201', '000100000002', 'RMB', 'GSYH', '6222000011110002'),
  ('00010000000501', '000100000005', 'RMB', 'XYYH', '6222000000000005');
)";

// ICBC's failure file: one deletion made, one refused.
std::string IcbcFailures() {
  // Pads each field to its width in bytes, so the name must be GBK already: 张億 takes 4 bytes and
  // gets 56 blanks. A value longer than its field would wrap the unsigned subtraction.
  const auto line = [](const std::string& fund, const std::string& name, const std::string& bank) {
    return "1|1234    |0101      |" + fund + std::string(30 - fund.size(), ' ') + "|0|" + name +
           std::string(60 - name.size(), ' ') + "|001|" + bank + std::string(19 - bank.size(), ' ') +
           "|           100|0|0|A1|B|100000|C|D|E|1|\r\n";
  };
  // The first bank account is the one kCorrespondences holds for its fund account; the second
  // differs from the stored 6222000011110002.
  return line("00010000000101", movara::Utf8ToGbk("张億"), "6222000011110001") +
         line("00010000000201", "LI", "6222000099999999");
}

struct Answer {
  const char* name;
  const char* bank;
  const char* file;
  std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

// Industrial Bank's reply: a registration completed, one refused (no such
// account), a new one.
const Answer kAnswers[] = {
    {"IndustrialBankReply", "XYYH", "XYYH.DAT",
     "00010000000501|9555000000000005|\r\n00020000000301|9555000000000003|\r\n00010000000601|9555000000000006|\r\n"},
    {"IcbcFailures", "GSYH", "GSYH.ERR", IcbcFailures()},
};

// Filled in two steps: Run sets `shown` and `rows` while the dialog is open, Observe adds the
// other two afterwards.
struct Outcome {
  bool shown = false;  // the dialog opened with the answer's rows
  Rows rows;           // the list as it showed after 确定
  Rows correspondences;
  std::vector<movara::ui::MessagePrompt> messages;
};

std::string Describe(const Outcome& o) {
  std::ostringstream out;
  out << (o.shown ? "shown" : "not shown") << "; results:";
  for (const Strings& row : o.rows) out << " [" << row.back() << "]";
  out << "; messages:";
  for (const auto& m : o.messages) out << " [" << m.style << " " << GbkToUtf8(m.text) << "]";
  out << "; correspondences:";
  for (const Strings& row : o.correspondences) out << " " << row[0] << "/" << row[2] << "/" << row[4];
  return out.str();
}

// Messages count by text, style and order; list rows and correspondences must agree in every
// column, also those Describe leaves out.
bool Same(const Outcome& a, const Outcome& b) {
  const auto texts = [](const Outcome& o) {
    Strings out;
    for (const auto& m : o.messages) out.push_back(m.text + "/" + std::to_string(m.style));
    return out;
  };
  return a.shown == b.shown && a.rows == b.rows && a.correspondences == b.correspondences && texts(a) == texts(b);
}

// rfind from position 0 can match only at the start, so "-9001 ..." counts and a code further into
// the text does not.
bool ChannelFailure(const std::string& result) { return result.rfind("-900", 0) == 0; }

// One run is Ready, Run, Observe, Judge, in that order. The Answer is held by reference and must
// outlive the sweep.
class ConfirmSweep {
 public:
  explicit ConfirmSweep(const Answer& answer)
      : m_answer(answer), m_dir(fs::temp_directory_path() / ("movara-confirm-sweep-" + std::to_string(::getpid()))) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / answer.file).string();
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // run reads them; binary mode keeps each \r\n as written.
    std::ofstream(m_path, std::ios::binary) << answer.bytes;
  }
  ~ConfirmSweep() {
    // The default prompter still points to m_prompter, which is destroyed before m_fixture, so it
    // is turned back to the fixture's first.
    movara::ui::SetDefaultPrompter(&m_fixture.prompter);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  void Ready() {
    std::string error;
    EXPECT_TRUE(movara::test::ExecOn(m_fixture.backend.Path(), kCorrespondences, error)) << error;
    // A new prompter for each run drops unused answers and old messages, which would otherwise
    // show up in the next outcome.
    m_prompter = std::make_unique<movara::test::SweepPrompter>();
    m_prompter->QueueFile(m_path);
    m_prompter->QueueAnswer(movara::ui::kIdYes);
    movara::ui::SetDefaultPrompter(m_prompter.get());
    m_outcome = Outcome{};
    // Taken after the reset, as the state Judge expects where nothing was carried out.
    m_before = Correspondences();
  }

  // The dialog opened for the bank on `channel` (the in-process one when
  // null): 确定, then 退出.
  void Run(CCustomFix* channel = nullptr) {
    const backend::HostLink host{channel ? channel : &m_fixture.backend.Channel(), &m_fixture.dict, "Movara", 31031};
    CBankConfirmDlg dialog(host);
    dialog.m_strBankCode = m_answer.bank;
    QObject guard;
    // DoModal blocks, so the clicks are queued beforehand and run in its event loop. If it returns
    // without running them, the destruction of `guard` cancels the callback before the dialog it
    // refers to is gone.
    QTimer::singleShot(0, &guard, [&] {
      // When the dialog did not open, `shown` stays false and nothing is clicked; Judge takes that
      // as the answer having been refused.
      if (CTesselDialog::TopMost() != &dialog) return;
      m_outcome.shown = true;
      std::string error;
      EXPECT_TRUE(movara::ui::Click(dialog, movara::ui::kIdOk, error)) << error;
      movara::ui::ControlState list;
      EXPECT_TRUE(movara::ui::Dump(dialog, panel::kReplyList, list, error)) << error;
      m_outcome.rows = list.rows;
      EXPECT_TRUE(movara::ui::Click(dialog, movara::ui::kIdCancel, error)) << error;
    });
    dialog.DoModal();
  }

  // Returns a copy, so the clean outcome survives the next Ready, which resets m_outcome.
  Outcome Observe() {
    m_outcome.correspondences = Correspondences();
    m_outcome.messages = m_prompter->Messages();
    return m_outcome;
  }

  // An outcome equal to the clean one passes whatever the fault. Otherwise a run without a fault,
  // or with a survivable one, fails at once, and only the remaining faults are checked for what
  // they may leave.
  void Judge(const Outcome& got, const Outcome& clean, const std::string& fault, bool survivable) const {
    if (Same(got, clean)) return;
    if (fault.empty() || survivable) {
      ADD_FAILURE() << "the confirmation did not come out as without a fault:\n  got:   " << Describe(got)
                    << "\n  clean: " << Describe(clean);
      return;
    }
    SCOPED_TRACE(Describe(got));
    if (!got.shown) {
      // The answer could not be read: it is refused, naming the file, and
      // nothing is sent.
      ASSERT_EQ(got.messages.size(), 1u);
      EXPECT_EQ(got.messages[0].style, movara::ui::kMbIconError);
      EXPECT_NE(got.messages[0].text.find(m_path), std::string::npos) << "the refusal names the file";
      EXPECT_EQ(got.correspondences, m_before);
      return;
    }
    // An ASSERT, because the loop below indexes clean.rows by the same row number.
    ASSERT_EQ(got.rows.size(), clean.rows.size()) << "the answer is read whole or not at all";
    for (size_t row = 0; row < got.rows.size(); ++row) {
      const std::string& result = got.rows[row].back();
      // The fund account's column depends on the bank's list: 2 for GSYH, 1 for the other. A bank
      // added to kAnswers needs its column checked here.
      const std::string& account = got.rows[row][m_answer.bank == std::string("GSYH") ? 2 : 1];
      SCOPED_TRACE(account);
      EXPECT_TRUE(result == clean.rows[row].back() || ChannelFailure(result)) << result;
      const Strings now = Of(got.correspondences, account);
      if (ChannelFailure(result)) {
        // The request may have got through before the channel failed. For 00010000000601 both the
        // new row and no row (an empty Strings) are accepted.
        EXPECT_TRUE(now == Of(clean.correspondences, account) || now == Of(m_before, account));
      } else {
        EXPECT_EQ(now, Of(clean.correspondences, account));
      }
    }
  }

  PanelFixture& Fixture() { return m_fixture; }

 private:
  // ORDER BY makes the comparison of whole vectors independent of storage order, and COALESCE
  // turns NULL into an empty text.
  Rows Correspondences() const {
    std::string error;
    movara::test::TextRows rows;
    EXPECT_TRUE(movara::test::RowsOf(m_fixture.backend.Path(),
                                     "SELECT ZJZH, KHH, YHDM, COALESCE(YHZH, ''), COALESCE(CGZH, '') FROM tCGZHDY"
                                     " ORDER BY ZJZH",
                                     rows, error))
        << error;
    return Rows(rows.begin(), rows.end());
  }
  // An account without a row gives an empty Strings, so two states that both lack it compare
  // equal, as for the refused 00020000000301.
  static Strings Of(const Rows& correspondences, const std::string& account) {
    for (const Strings& row : correspondences)
      if (row[0] == account) return row;
    return {};
  }

  const Answer& m_answer;
  fs::path m_dir;
  std::string m_path;
  PanelFixture m_fixture{"0101,0102", reinterpret_cast<const char*>(kAccounts)};
  std::unique_ptr<movara::test::SweepPrompter> m_prompter;
  Outcome m_outcome;
  Rows m_before;
};

using movara::test::FaultSet;
using movara::test::Transport;

// The clean run comes first, before the injector exists, and is the measure for all the swept
// runs. The result is Sweep's count, which the tests use to show that faults were really met.
long SweepConfirmation(ConfirmSweep& sweep, const FaultSet& set, CCustomFix* channel = nullptr) {
  sweep.Ready();
  sweep.Run(channel);
  const Outcome clean = sweep.Observe();
  EXPECT_TRUE(clean.shown) << Describe(clean);
  movara::test::FaultInjector injector(*set.faults);
  return movara::test::Sweep(
      injector, [&] { sweep.Ready(); }, [&] { sweep.Run(channel); },
      [&](const std::string& fault) { sweep.Judge(sweep.Observe(), clean, fault, set.survivable); });
}

class ConfirmFileSweep : public testing::TestWithParam<std::tuple<Answer, FaultSet>> {};

TEST_P(ConfirmFileSweep, AnAnswerThatCannotBeReadWholeIsRefusedWithItsNameAndNothingSent) {
  const auto& [answer, set] = GetParam();
  ConfirmSweep sweep(answer);
  EXPECT_GT(SweepConfirmation(sweep, set), 0) << "reading the answer makes file calls";
}

INSTANTIATE_TEST_SUITE_P(
    EachAnswer, ConfirmFileSweep,
    testing::Combine(testing::ValuesIn(kAnswers), testing::ValuesIn(movara::test::kFileFaultSets)),
    [](const testing::TestParamInfo<std::tuple<Answer, FaultSet>>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

class ConfirmSocketSweep : public testing::TestWithParam<std::tuple<Answer, Transport, FaultSet>> {};

TEST_P(ConfirmSocketSweep, EveryRowSaysWhatBecameOfItsRequestAndTheBackEndHoldsThat) {
  const auto& [answer, transport, set] = GetParam();
  ConfirmSweep sweep(answer);
  movara::test::ListenedBackend listened(sweep.Fixture().backend, transport.tls);
  const std::unique_ptr<CCustomFix> channel = listened.LoggedIn();
  // A null channel would make Run fall back on the in-process one, and no socket call would be
  // swept.
  ASSERT_TRUE(channel);
  EXPECT_GT(SweepConfirmation(sweep, set, channel.get()), 5) << "the confirmation's requests go over the socket";
}

// The transport is left out of the name because the Tcp and Tls prefixes already keep the tests
// apart.
std::string SocketSweepName(const testing::TestParamInfo<std::tuple<Answer, Transport, FaultSet>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<2>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(Tcp, ConfirmSocketSweep,
                         testing::Combine(testing::ValuesIn(kAnswers), testing::Values(movara::test::kTcp),
                                          testing::ValuesIn(movara::test::kSocketFaultSets)),
                         SocketSweepName);
// Instantiated apart from Tcp because TLS has its own fault sets; one Combine would cross each
// transport with the other's sets.
INSTANTIATE_TEST_SUITE_P(Tls, ConfirmSocketSweep,
                         testing::Combine(testing::ValuesIn(kAnswers), testing::Values(movara::test::kTls),
                                          testing::ValuesIn(movara::test::kTlsFaultSets)),
                         SocketSweepName);

}  // namespace
