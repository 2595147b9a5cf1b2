// The fetch against crafted answers: every outcome, and the channel put
// back as it was on every way out.

#include "FetchProbe.h"
#include "backend/FetchSqlIntoRecord.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"
#include "tests/support/ReplayTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace movara::comm;
using movara::test::ReplayTransport;

// Feeds the fetch scripted answers through a ReplayTransport, without engine or database, and
// checks what it leaves behind. Structure and Rows build the packages, a test queues them with
// Answer(), and Fetch runs the code under test on a channel whose time-out is the caller's 7.
// While it receives, the fetch works with 100, so a value not put back shows at once. The failure
// cases share one test body driven by a table; the last part swaps the record set for a receiver
// with limited room.
constexpr int kCallerTimeOut = 7;
// Two different texts, so that a test can tell which half of the answer made the fetch fail.
const char kStructureFailure[] = "读取tZJZH结构信息失败";
const char kDataFailure[] = "读取tZJZH数据失败";
// 12 + 20 + 8 = 40 bytes a row.
const char kForty[] = "A[C12],B[C20],C[R14.2]";

// The count is independent of the text, so that a test can send a pair that disagrees, such as 0
// or 5 beside three fields.
Package Structure(long count, const std::string& text) {
  Package p;
  p.AddInteger(kTagStructureCount, count);
  p.AddText(kTagStructure, text);
  return p;
}

// `rows` rows of the 40-byte layout, field A holding "row<first+i>", plus
// `extra` stray bytes.
Package Rows(int first, int rows, int extra = 0) {
  // A record set of the same layout does the encoding, so the bytes match what the receiving one
  // expects.
  CMemRecord layout;
  layout.Create(kForty);
  std::string bytes;
  for (int i = 0; i < rows; ++i) {
    // Emptied for each row, so the row just appended is always row 0 when its bytes are copied
    // below.
    layout.Zap();
    layout.Append(nullptr);
    layout.Set("A", ("row" + std::to_string(first + i)).c_str());
    // The value follows the row's number across packages: Rows(3, 2) holds 4.5 and 6.0.
    layout.Set("C", 1.5 * (first + i));
    bytes.append(layout.RowData(0), layout.GetSize());
  }
  // Makes the length no multiple of 40: one row with 7 stray bytes is 47.
  bytes.append(extra, 'x');
  Package p;
  p.AddText(kTagRows, bytes);
  return p;
}

class ReplayedFetch : public testing::Test {
 protected:
  void SetUp() override {
    auto transport = std::make_unique<ReplayTransport>();
    // The channel takes ownership of the transport below; this bare pointer stays good as long as
    // `comm` lives.
    replay = transport.get();
    comm = std::make_unique<CCustomFix>(std::move(transport));
    comm->SetTimeOut(kCallerTimeOut);
    probe = std::make_unique<ChannelProbe>(*comm);
    owner = std::make_unique<CTesselDialog>(0);
    owner->SetPrompter(probe.get());
    host.comm = comm.get();
  }

  bool Fetch(CMemRecord& target, std::function<void()> onFailure = {}) {
    return FetchSqlIntoRecord(host, owner.get(), "ACCOUNT", "SELECT 1", target, kStructureFailure, kDataFailure, onFailure);
  }
  std::vector<std::string> ColumnA(CMemRecord& record) {
    std::vector<std::string> values;
    for (int i = 0; i < record.GetCount(); ++i) values.push_back(record.GetString("A", i));
    return values;
  }
  void ExpectChannelRestored() {
    EXPECT_EQ(comm->GetTimeOut(), kCallerTimeOut);
    EXPECT_FALSE(comm->GetAsyncAns());
    // The end state alone would not show a channel put back too late, so the state the probe
    // recorded with each message is checked as well.
    for (const auto& message : probe->shown) {
      EXPECT_EQ(message.timeOutThen, kCallerTimeOut) << "restored before the message is shown";
      EXPECT_FALSE(message.asyncThen);
    }
  }
  void ExpectOneMessage(const std::string& text) {
    // A failed ASSERT leaves this helper, not the calling test, and keeps shown[0] below from
    // being read when nothing was shown.
    ASSERT_EQ(probe->shown.size(), 1u);
    EXPECT_EQ(probe->shown[0].text, text);
    EXPECT_EQ(probe->shown[0].caption, host.title);
    EXPECT_EQ(probe->shown[0].style, 16u);
  }

  backend::HostLink host{nullptr, nullptr, "Movara", 31031};
  ReplayTransport* replay = nullptr;
  std::unique_ptr<CCustomFix> comm;
  std::unique_ptr<ChannelProbe> probe;
  std::unique_ptr<CTesselDialog> owner;
};

TEST_F(ReplayedFetch, SendsTheStatementInAsynchronousModeWithTimeOut100) {
  replay->Answer().Package(Structure(1, kForty)).Package(Rows(0, 1));
  CMemRecord target;
  ASSERT_TRUE(Fetch(target));
  ASSERT_EQ(replay->Sent().size(), 1u);
  const Request& sent = replay->Sent()[0];
  EXPECT_EQ(sent.function, kFnSqlQuery);
  ASSERT_NE(sent.Find(kTagDataArea), nullptr);
  EXPECT_EQ(sent.Find(kTagDataArea)->text, "ACCOUNT");
  ASSERT_NE(sent.Find(kTagStatement), nullptr);
  EXPECT_EQ(sent.Find(kTagStatement)->text, "SELECT 1");
  for (int waited : replay->ReceiveTimeouts()) EXPECT_EQ(waited, 100);
  // The loop above passes on an empty list, so at least one wait is demanded.
  EXPECT_FALSE(replay->ReceiveTimeouts().empty());
  ExpectChannelRestored();
  EXPECT_TRUE(probe->shown.empty());
}

TEST_F(ReplayedFetch, RowsOfSeveralPackagesAppendInBufferOrder) {
  replay->Answer().Package(Structure(1, kForty)).Package(Rows(0, 3)).Package(Rows(3, 2));
  CMemRecord target;
  ASSERT_TRUE(Fetch(target));
  EXPECT_EQ(target.GetSize(), 40);
  EXPECT_EQ(ColumnA(target), (std::vector<std::string>{"row0", "row1", "row2", "row3", "row4"}));
  // Row 4 is the second row of the second package: 1.5 * (3 + 1).
  EXPECT_DOUBLE_EQ(target.GetDouble("C", 4), 6.0);
  ExpectChannelRestored();
}

TEST_F(ReplayedFetch, StructureWithoutDataGivesADefinedEmptySet) {
  // The count 5 fits neither the three fields nor the missing rows, and the fetch still succeeds.
  replay->Answer().Package(Structure(5, kForty));
  CMemRecord target;
  ASSERT_TRUE(Fetch(target));
  EXPECT_TRUE(target.IsDefined());
  EXPECT_EQ(target.GetCount(), 0);
  EXPECT_EQ(target.FindIndex("B"), 1);
}

// Success does not promise a new definition: with no package the fetch returns true and the target
// keeps its old field.
TEST_F(ReplayedFetch, NoPackageAtAllLeavesTheTargetAsItWas) {
  replay->Answer().End(0);
  CMemRecord target;
  ASSERT_TRUE(target.Create("YHZH[C32]"));
  ASSERT_TRUE(Fetch(target));
  EXPECT_EQ(target.GetSize(), 32);
  EXPECT_EQ(target.FindIndex("YHZH"), 0);
  EXPECT_EQ(target.GetCount(), 0);
  ExpectChannelRestored();
}

// One scripted answer with its expected outcome. With `rowsAfter` at -1 the test looks for the old
// field; from 0 up it checks just the row count.
struct FailureCase {
  const char* name;
  std::function<void(ReplayTransport::Script&)> answer;
  std::string message;
  int rowsAfter;       // -1: the target keeps its earlier definition
  bool leavesUnread;   // packages left unread after the failure
};

// Names the case in test listings.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter to the plain fixture, so that the TEST_F cases on ReplayedFetch still run
// once.
class ReplayedFetchFailure : public ReplayedFetch, public testing::WithParamInterface<FailureCase> {};

TEST_P(ReplayedFetchFailure, ShowsItsMessageRunsTheStepAndRestoresTheChannel) {
  const FailureCase& c = GetParam();
  c.answer(replay->Answer());
  CMemRecord target;
  // An earlier definition that no scripted answer uses, so a redefinition can be noticed.
  ASSERT_TRUE(target.Create("YHZH[C32]"));
  std::vector<std::string> order;
  bool stepRanBeforeMessage = false;
  // The step notes whether a message was already out when it ran; the list shows below that it ran
  // exactly once.
  const bool ok = Fetch(target, [&] { stepRanBeforeMessage = probe->shown.empty(); order.push_back("step"); });
  EXPECT_FALSE(ok);
  ExpectOneMessage(c.message);
  EXPECT_EQ(order, (std::vector<std::string>{"step"}));
  EXPECT_TRUE(stepRanBeforeMessage);
  ExpectChannelRestored();
  if (c.rowsAfter < 0) {
    EXPECT_EQ(target.FindIndex("YHZH"), 0) << "not redefined";
  } else {
    EXPECT_EQ(target.GetCount(), c.rowsAfter);
  }
  // The fetch stops at the failure, so packages scripted after the bad one must still be waiting.
  EXPECT_EQ(replay->Unread() > 0, c.leavesUnread);
}

// A count of 0 or less fails before the target is touched, even with a good structure text. From a
// count of 1 on, a bad or missing text leaves the target without rows. A package is taken whole or
// not at all: three rows and a stray byte make 121 bytes, no multiple of 40, and none of the three
// is kept. Rows of earlier good packages stay, so a failed fetch may leave a partly filled target.
// An error from the back end shows its own text instead of the data failure.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, ReplayedFetchFailure,
    testing::Values(
        FailureCase{"CountZeroDespiteAStructureText",
                    [](auto& s) { s.Package(Structure(0, kForty)).Package(Rows(0, 1)); }, kStructureFailure, -1, true},
        FailureCase{"NegativeCount", [](auto& s) { s.Package(Structure(-3, kForty)); }, kStructureFailure, -1, false},
        FailureCase{"StructureTheRecordSetRefuses",
                    [](auto& s) { s.Package(Structure(1, "A[C0]")).Package(Rows(0, 1)); }, kStructureFailure, 0, true},
        FailureCase{"StructureTextMissing",
                    [](auto& s) {
                      // Holds the count but no structure text, so the count passes and the missing
                      // text is what fails.
                      Package p;
                      p.AddInteger(kTagStructureCount, 1);
                      s.Package(p);
                    },
                    kStructureFailure, 0, false},
        FailureCase{"LengthNotAMultipleOfTheRowSize",
                    [](auto& s) { s.Package(Structure(1, kForty)).Package(Rows(0, 3, 1)).Package(Rows(3, 1)); },
                    kDataFailure, 0, true},
        FailureCase{"SecondPackageMalformedKeepsTheFirst",
                    [](auto& s) { s.Package(Structure(1, kForty)).Package(Rows(0, 2)).Package(Rows(2, 1, 7)); },
                    kDataFailure, 2, false},
        FailureCase{"DataPackageWithoutRows",
                    [](auto& s) { s.Package(Structure(1, kForty)).Package(Package{}); }, kDataFailure, 0, false},
        FailureCase{"BackEndErrorAfterRows",
                    [](auto& s) { s.Package(Structure(1, kForty)).Package(Rows(0, 2)).End(-5, "statement refused"); },
                    "statement refused", 2, false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ReplayedFetch, TimeOutEndsWithTheChannelsText) {
  replay->Answer().Package(Structure(1, kForty)).Timeout();
  CMemRecord target;
  EXPECT_FALSE(Fetch(target));
  ASSERT_EQ(probe->shown.size(), 1u);
  EXPECT_EQ(comm->GetCode(), kCodeTimeout);
  EXPECT_EQ(probe->shown[0].text, comm->GetErrMsg());
  // Without this, two empty texts would pass the comparison above.
  EXPECT_FALSE(probe->shown[0].text.empty());
  ExpectChannelRestored();
}

// Rows go to the caller's rows package by package; rows it has no memory
// for end the fetch with the data failure, saying why.
class CountedRows : public backend::AnswerRows {
 public:
  // `room` is the number of rows accepted before Take reports that memory has run out.
  explicit CountedRows(int room) : m_room(room) {}
  // Returns the bytes of a row, 40 for kForty, or 0 for a definition the record set refuses.
  int Define(const char* definition) override {
    definitions.push_back(definition);
    CMemRecord layout;
    return layout.Create(definition) ? layout.GetSize() : 0;
  }
  // Notes the package before deciding, so a refused one is listed too. It reads 12 bytes of the
  // first row and therefore needs a package of at least one row.
  bool Take(const char* rows, int count) override {
    packages.push_back(count);
    first.emplace_back(rows, 12);
    m_room -= count;
    return m_room >= 0;
  }
  std::vector<std::string> definitions;
  std::vector<int> packages;
  std::vector<std::string> first;  // field A of each package's first row, NUL-padded

 private:
  int m_room;
};

TEST_F(ReplayedFetch, RowsStreamPackageByPackageUntilNoMemoryIsLeftForThem) {
  replay->Answer().Package(Structure(1, kForty)).Package(Rows(0, 3)).Package(Rows(3, 2)).Package(Rows(5, 4));
  // Room for 5: the package of 3 leaves 2, the package of 2 leaves 0 and is still taken, and the
  // package of 4 goes to -4 and is refused.
  CountedRows rows(5);
  bool stepRan = false;
  EXPECT_FALSE(FetchSqlRows(host, owner.get(), "ACCOUNT", "SELECT 1", rows, kStructureFailure, kDataFailure,
                            [&] { stepRan = true; }));
  EXPECT_EQ(rows.definitions, (std::vector<std::string>{kForty}));
  EXPECT_EQ(rows.packages, (std::vector<int>{3, 2, 4}));
  // Lengths are given explicitly because a plain literal would end at the first NUL; 4 characters
  // and 8 NULs fill the 12 bytes of field A.
  EXPECT_EQ(rows.first, (std::vector<std::string>{std::string("row0", 4) + std::string(8, '\0'),
                                                  std::string("row3", 4) + std::string(8, '\0'),
                                                  std::string("row5", 4) + std::string(8, '\0')}));
  EXPECT_TRUE(stepRan);
  ExpectOneMessage(std::string(kDataFailure) + "(内存不足)");
  ExpectChannelRestored();
}

TEST_F(ReplayedFetch, WithoutAChannelFailsWithAMessage) {
  // Just the host's pointer is cleared. The channel itself lives on, so `replay` can still be
  // asked whether anything was sent.
  host.comm = nullptr;
  CMemRecord target;
  bool stepRan = false;
  EXPECT_FALSE(Fetch(target, [&] { stepRan = true; }));
  EXPECT_TRUE(stepRan);
  EXPECT_EQ(probe->shown.size(), 1u);
  EXPECT_TRUE(replay->Sent().empty());
}

}  // namespace
