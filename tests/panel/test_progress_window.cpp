// The migration progress window on a demo back-end: the figures of the
// operator's branches as the ledger reads them, the chart drawn from the
// same figures, a refresh after a change, the CSV export, and the batches
// with their journal, as movara-run drives them.

#include "PanelFixture.h"
#include "module/FrameProgress.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "platform/text/Trim.h"
#include "progress/ProgressDlg.h"
#include "progress/ProgressIds.h"
#include "server/ledger/Report.h"
#include "server/store/Factory.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;

// A field name of the window's record sets, which are GBK.
std::string Field(const char* utf8) { return movara::Utf8ToGbk(utf8); }

// Each test gets a fresh fixture with its own window. A failed ASSERT in SetUp skips the test
// body, so the tests may use the window pointer without testing it again.
class ProgressWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(CDlgFrame::CreateFrameWnd(&kFrameProgressClass, "Progress"), nullptr);
    fixture.ProcessEvents();
    // The pending events are run before the topmost dialog is asked for. The cast gives null if
    // some other dialog lies on top, and the set-up then fails here instead of later in a test.
    window = dynamic_cast<CProgressDlg*>(CTesselDialog::TopMost());
    ASSERT_NE(window, nullptr);
    // The process id keeps test programs running side by side out of each other's folder. Tests
    // within one process reuse the name, which works because TearDown removes the folder after
    // each.
    dir = fs::temp_directory_path() / ("movara-progress-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // What the ledger reads for the operator's branches, beside the window.
  movara::server::Report Expected() {
    // The store is opened a second time by its path, so these figures pass through neither the
    // window nor its channel. The branch list below must match the one given to the fixture, or
    // the row counts differ.
    std::string error;
    auto store = movara::server::store::OpenStore(fixture.backend.Path(), error);
    auto db = store ? store->OpenReader(error) : nullptr;
    movara::server::Report report;
    // A store or reader that did not open makes the condition false before ReadReport is called.
    // The failure is not fatal: the caller goes on with the report as it stands.
    EXPECT_TRUE(db && movara::server::ReadReport(*db, std::vector<std::string>{"0101", "0102"}, report, error))
        << error;
    return report;
  }

  void ExpectTableAsTheLedger() {
    const movara::server::Report report = Expected();
    CMemRecord& shown = window->m_recFigures;
    // The count must agree before the loop, which indexes the report by the window's row number.
    // The comparison is row by row, so the order of the branches is checked as well. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(shown.GetCount(), static_cast<int>(report.branches.size()));
    for (int row = 0; row < shown.GetCount(); ++row) {
      const auto& f = report.branches[row];
      EXPECT_EQ(std::string(movara::TrimRight(shown.GetString(Field("营业部").c_str(), row))), f.branch);
      EXPECT_EQ(shown.GetLong(Field("资金帐户数").c_str(), row), f.accounts);
      EXPECT_EQ(shown.GetLong(Field("未登记").c_str(), row), f.unregistered);
      EXPECT_EQ(shown.GetLong(Field("已登记").c_str(), row), f.registered);
      EXPECT_EQ(shown.GetLong(Field("已确认").c_str(), row), f.confirmed);
      EXPECT_EQ(shown.GetLong(Field("已删除").c_str(), row), f.deleted);
      EXPECT_EQ(shown.GetLong(Field("被拒绝").c_str(), row), f.refused);
    }
  }

  // The chart's bars, series by series, and its categories.
  void ExpectChartAsTheTable() {
    auto* view = qobject_cast<QChartView*>(window->GetDlgItem(progress::kFigureChart));
    ASSERT_NE(view, nullptr);
    // One stacked series with three sets is expected. The deleted and refused figures stand in the
    // table but have no bars, so they are not looked for here.
    ASSERT_EQ(view->chart()->series().size(), 1);
    auto* stacks = qobject_cast<QStackedBarSeries*>(view->chart()->series().front());
    ASSERT_NE(stacks, nullptr);
    const char* parts[] = {"未登记", "已登记", "已确认"};
    ASSERT_EQ(stacks->count(), 3);
    CMemRecord& shown = window->m_recFigures;
    for (int s = 0; s < 3; ++s) {
      QBarSet* set = stacks->barSets()[s];
      EXPECT_EQ(set->label().toStdString(), parts[s]);
      ASSERT_EQ(set->count(), shown.GetCount());
      for (int row = 0; row < shown.GetCount(); ++row) {
        // Qt keeps bar values as floating point. Counts of this size are held exactly, so the cast
        // back to long loses nothing.
        EXPECT_EQ(static_cast<long>(set->at(row)), shown.GetLong(Field(parts[s]).c_str(), row));
      }
    }
    const auto axes = view->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    auto* categories = qobject_cast<QBarCategoryAxis*>(axes.front());
    ASSERT_NE(categories, nullptr);
    // The category labels come from the branch column in row order, so bar n and label n belong to
    // the same branch.
    ASSERT_EQ(categories->count(), shown.GetCount());
    for (int row = 0; row < shown.GetCount(); ++row) {
      EXPECT_EQ(categories->at(row).toStdString(), std::string(movara::TrimRight(shown.GetString(Field("营业部").c_str(), row))));
    }
  }

  // A request on the panel's channel; its code.
  long Send(int32_t function, std::initializer_list<std::pair<int32_t, std::string>> fields) {
    // This is the panel's own channel, and CreateHead discards the answer it held. Anything still
    // needed from an earlier answer must be read before calling Send. The result of More is
    // ignored because a refusal shows in the code, where 0 means success.
    CCustomFix& comm = fixture.backend.Channel();
    comm.CreateHead(function);
    for (const auto& [tag, text] : fields) comm.SetItem(tag, movara::Utf8ToGbk(text), true);
    comm.More(nullptr);
    return comm.GetCode();
  }

  // Members are destroyed in reverse order, so the fixture outlives the others. The window pointer
  // is borrowed and is not deleted here.
  PanelFixture fixture{"0101,0102"};
  CProgressDlg* window = nullptr;
  fs::path dir;
};

TEST_F(ProgressWindow, ShowsTheLedgersFiguresAsATableAndAChartAndRefreshesOnDemand) {
  ExpectTableAsTheLedger();
  ExpectChartAsTheTable();
  // Row 0 has to be branch 0101, because the account registered below is picked from that branch
  // and the count is expected to rise in this row.
  const int registeredBefore = static_cast<int>(window->m_recFigures.GetLong(Field("已登记").c_str(), 0));
  // The account must have no row in tCGZHDY yet, so that registering it adds one to the count. The
  // ORDER BY makes the same account come out on each run. The size check below guards the two
  // columns used afterwards.
  const auto free = fixture.backend.FirstRow(
      "SELECT A.ZJZH, A.KHH FROM tZJZH A WHERE A.YYB = '0101' AND A.ZHZT = 0"
      " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH) ORDER BY A.ZJZH");
  ASSERT_EQ(free.size(), 2u);
  ASSERT_EQ(Send(movara::comm::kFnRegister, {{716, free[0]}, {605, free[1]}, {692, "GSYH"}, {693, "6222"}}), 0);
  EXPECT_EQ(window->m_recFigures.GetLong(Field("已登记").c_str(), 0), registeredBefore) << "nothing changes until asked";
  window->Dispatch(progress::kRefresh, Notify::Clicked);
  // The table is a snapshot: the registration went through at the back-end, yet the old count
  // stood until this refresh. The two helpers then confirm that table and chart were both rebuilt.
  EXPECT_EQ(window->m_recFigures.GetLong(Field("已登记").c_str(), 0), registeredBefore + 1);
  ExpectTableAsTheLedger();
  ExpectChartAsTheTable();
  EXPECT_TRUE(fixture.prompter.Messages().empty());
}

TEST_F(ProgressWindow, ExportsTheTableAsCsv) {
  const fs::path path = dir / "进度.csv";
  // The answer to the file prompt is queued before the click, since the export asks for the path
  // while the click is being handled.
  fixture.prompter.QueueFile(movara::Utf8ToGbk(path.string()));
  window->Dispatch(progress::kExportCsv, Notify::Clicked);
  ASSERT_EQ(fixture.prompter.Files().size(), 1u);
  EXPECT_FALSE(fixture.prompter.Files()[0].open) << "a file to save";
  // Binary mode keeps the line ends as written, so the CR LF pairs can be compared byte for byte.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // The file is UTF-8 with a byte order mark, although the record set is GBK. The last hex escape
  // ends at the first byte of the heading because that byte is not a hex digit.
  std::string expected = "\xEF\xBB\xBF营业部,资金帐户数,未登记,已登记,已确认,已删除,被拒绝\r\n";
  for (const auto& f : Expected().branches) {
    expected += f.branch;
    // The order of these values must follow the headings above.
    for (int64_t value : {f.accounts, f.unregistered, f.registered, f.confirmed, f.deleted, f.refused}) {
      expected += "," + std::to_string(value);
    }
    expected += "\r\n";
  }
  EXPECT_EQ(text.str(), expected);
  // A file that cannot be written is said to be so.
  fixture.prompter.QueueFile("/nonexistent-folder/x.csv");
  window->Dispatch(progress::kExportCsv, Notify::Clicked);
  // Exactly one message also proves that the first, successful export showed none.
  ASSERT_EQ(fixture.prompter.Messages().size(), 1u);
  EXPECT_EQ(GbkToUtf8(fixture.prompter.Messages()[0].text), "写入文件:/nonexistent-folder/x.csv失败");
}

TEST_F(ProgressWindow, ABatchsRowOpensItsJournal) {
  const auto free = fixture.backend.FirstRow(
      "SELECT A.ZJZH, A.KHH FROM tZJZH A WHERE A.YYB = '0102' AND A.ZHZT = 0"
      " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH) ORDER BY A.ZJZH");
  ASSERT_EQ(free.size(), 2u);
  CCustomFix& comm = fixture.backend.Channel();
  comm.CreateHead(movara::comm::kFnOpenBatch);
  comm.SetItem(movara::comm::kTagBank, "XYYH", true);
  comm.SetItem(movara::comm::kTagBatchKind, "import", true);
  comm.SetItem(movara::comm::kTagFileName, "XYYH.DAT", true);
  comm.SetItem(movara::comm::kTagRowCount, 1L, true);
  ASSERT_TRUE(comm.More(nullptr));
  // The default of -1 makes a missing batch number fail the next check just as a bad one would.
  // The number is read now because the Send below replaces this answer.
  const long batch = comm.GetLong(movara::comm::kTagBatch, -1);
  ASSERT_GT(batch, 0);
  // The request names no batch, yet the journal line checked below must carry the batch opened
  // just before on the same channel.
  ASSERT_EQ(Send(movara::comm::kFnRegister, {{716, free[0]}, {605, free[1]}, {692, "XYYH"}, {693, "9555"}}), 0);
  // The first click on 9045 comes while no row of 9044 is chosen and must give the balloon. Once
  // row 0 is chosen, the same button opens the journal, whose list 9050 is dumped.
  const std::string transcript = fixture.RunScript(
      "click 9042\n"
      "click 9045\n"
      "row 9044 0\n"
      "click 9045\n"
      "dump 9050\n"
      "click 2\n");
  EXPECT_NE(transcript.find("{\"event\":\"balloon\",\"control\":9044,\"title\":\"尚未选择批次\""), std::string::npos)
      << transcript;
  // Cutting here keeps text from earlier events out of the checks below. If the dump is absent,
  // find gives npos and substr throws, which fails the test.
  const std::string journal = transcript.substr(transcript.find("\"control\":9050"));
  EXPECT_NE(journal.find("\"columns\":[\"时间\",\"操作员\",\"地址\",\"功能号\",\"资金帐号\",\"客户号\",\"存管银行\","
                         "\"银行帐号\",\"存管帐号\",\"返回码\",\"批次\"]"),
            std::string::npos)
      << journal;
  // The match starts at the operator because the time before it differs on each run. The empty
  // text is the depository account and "0" the return code. The closing brackets show that this is
  // the last line of the journal.
  EXPECT_NE(journal.find("\"op\",\"test\",\"203306\",\"" + free[0] + "\",\"" + free[1] + "\",\"XYYH\",\"9555\",\"\",\"0\",\"" +
                         std::to_string(batch) + "\"]]"),
            std::string::npos)
      << journal;
  // The batch was never closed, so its state must still read as unfinished.
  ASSERT_EQ(window->m_recBatches.GetCount(), 1);
  EXPECT_EQ(GbkToUtf8(std::string(movara::TrimRight(window->m_recBatches.GetString(Field("状态").c_str(), 0)))), "未结束");
}

}  // namespace
