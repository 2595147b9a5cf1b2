// An export cancelled in its progress window, driven as movara-run drives
// it: the pass stops after the candidate in hand, what was registered stays
// registered and is counted in the message, no file is put in place (the
// files already under those names stay), the candidates not reached keep
// their empty 处理结果, and the status bar is told the counts.

#include "ExportFixture.h"

#include "panel/BatchProgress.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "tests/support/ClosedFolder.h"
#include "tests/support/StoreAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The generated customers and the six of branch 0101; 10000003 (the third)
// has no customer details.
constexpr int kGenerated = static_cast<int>(panel::kProgressThreshold) + 100;
constexpr long kCandidates = kGenerated + 6;
constexpr char kOldContents[] = "old contents\r\n";

struct CancelCase {
  const char* name;
  const char* bank;
  const char* answers;  // script lines for the export's own questions
  Strings files;        // the export's files, the one named in 9024 first
  long cancelAt;        // rows done when 取消 is pressed
  const char* message;  // the cancel's message, UTF-8
  long registered;      // correspondences left in the back-end
  const char* revoked;  // 处理结果 of a candidate reached and not refused
};
void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class ExportCancel : public ExportTest, public testing::WithParamInterface<CancelCase> {
 protected:
  std::string Prepare() const override { return ExportAccountsSql() + GeneratedAccountsSql(kGenerated); }

  long Registered() const {
    std::string error;
    movara::test::TextRows rows;
    EXPECT_TRUE(movara::test::RowsOf(fixture->backend.Path(), "SELECT COUNT(*) FROM tCGZHDY", rows, error)) << error;
    return rows.empty() ? -1 : std::stol(rows[0][0]);
  }
};

class ExportCancelInPlace : public ExportTest {
 protected:
  std::string Prepare() const override { return ExportAccountsSql() + GeneratedAccountsSql(kGenerated); }
};

TEST_P(ExportCancel, StopsAfterTheRowInHandAndPutsNoFileInPlace) {
  const CancelCase& c = GetParam();
  Query(panel::kModeAll, "0101", {});
  ASSERT_EQ(panel->m_recCandidate.GetCount(), kCandidates);
  for (const std::string& file : c.files) std::ofstream(Path(file), std::ios::binary) << kOldContents;

  const std::string transcript = fixture->RunScript(std::string("pick 9011 ") + c.bank + "\ntext 9027 1234\ntext 9024 " +
                                                    Path(c.files[0]) + "\n" + c.answers + "cancel " +
                                                    std::to_string(c.cancelAt) + "\nanswer ok\nclick 9023\n");
  const std::string total = std::to_string(kCandidates);
  const long notFound = c.cancelAt >= 3 ? 1 : 0;
  const std::string ending =
      R"({"event":"progress-closed","done":)" + std::to_string(c.cancelAt) + R"(,"total":)" + total +
      R"(,"cancelled":true})" "\n" R"({"event":"message","text":")" + c.message +
      R"(","caption":"Movara","style":48,"answer":"ok"})" "\n"
      R"({"event":"status","batch":"export","written":0,"refused":0,"not-found":)" + std::to_string(notFound) +
      R"(,"not-written":)" + std::to_string(kCandidates - notFound) + R"(,"path":")" + Path(c.files[0]) + "\"}\n";
  ASSERT_GE(transcript.size(), ending.size()) << transcript;
  EXPECT_EQ(transcript.substr(transcript.size() - ending.size()), ending);
  EXPECT_NE(transcript.find(R"({"event":"progress","caption":"Movara","text":"正在生成批量移行文件","total":)" + total),
            std::string::npos)
      << transcript;

  Strings files = c.files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(Files(), files) << "no temporary file left beside them";
  for (const std::string& file : c.files) EXPECT_EQ(Bytes(Path(file)), kOldContents) << file;
  EXPECT_EQ(Registered(), c.registered) << "what was registered stays registered";

  const Strings results = Results();
  ASSERT_EQ(results.size(), static_cast<size_t>(kCandidates));
  EXPECT_TRUE(std::all_of(results.begin() + c.cancelAt, results.end(), [](const auto& r) { return r.empty(); }))
      << "the candidates not reached";
  EXPECT_EQ(std::count(results.begin(), results.begin() + c.cancelAt, std::string(c.revoked)), c.cancelAt - notFound);
}

// In a folder that takes no new file the file itself is written: once
// its first lines are out, a cancel says that its old contents are gone.
TEST_F(ExportCancelInPlace, SaysThatTheFileWrittenInPlaceLostItsContents) {
  const std::string folder = Path("closed");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/ZGYH.DAT";
  std::ofstream(path) << "old";
  Query(panel::kModeAll, "0101", {});
  movara::test::ClosedFolder closed(folder);
  if (!closed.Ready()) GTEST_SKIP() << "no folder can be closed to new files here";
  fixture->prompter.QueueCancel(1500);  // past the first 64 KiB of lines
  Answer({movara::ui::kIdOk});
  Export("ZGYH", path);
  EXPECT_EQ(Messages(), (Strings{"已取消导出:所在文件夹不允许新建文件,已直接改写文件:" + path +
                                 ",其原有内容已不存在," + std::to_string(kCandidates - 1500) + "笔未处理"}));
  EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "ZGYH.DAT") << "nothing made beside it";
}

// Branch 0101 sorted by fund account: 000100000001, 03 (no details), 04 to
// 07, then the generated ones.
INSTANTIATE_TEST_SUITE_P(
    RegisteringOrNot, ExportCancel,
    testing::Values(
        CancelCase{"Icbc", "GSYH", "answer no\nanswer yes\n", {"GSYH.DAT"}, 700,
                   "已取消导出:文件未生成,已在后台登记699笔存管帐户对应关系,1406笔未处理", 699, "已登记,文件未生成"},
        CancelCase{"IndustrialBank", "XYYH", "", {"XYYH.DAT", "CGZJ.DAT"}, 700,
                   "已取消导出:两个文件均未生成,已在后台登记699笔存管帐户对应关系,1406笔未处理", 699,
                   "已登记,文件未生成"},
        CancelCase{"AbcAfterTheLastRow", "NYYH", "", {"NYYH.DAT", "CGZJ.DAT"}, kCandidates,
                   "已取消导出:两个文件均未生成,0笔未处理", 0, "文件未生成"},
        CancelCase{"BocBeforeTheFirstRow", "ZGYH", "", {"ZGYH.DAT"}, 0, "已取消导出:文件未生成,2106笔未处理", 0, ""}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
