// The export pipeline on its own, without the panel: an export request of
// candidates made by hand, run against the real engine with a bare dialog
// owning its prompts, and the summary it returns of what became of the
// candidates.

#include "ExportFixture.h"
#include "PanelFixture.h"

#include "bankfile/BankProfiles.h"
#include "panel/ExportPipeline.h"
#include "platform/text/Gbk.h"
#include "platform/ui/TesselDialog.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using movara::ui::kIdNo;
using movara::ui::kIdOk;
using movara::ui::kIdYes;

// 000100000006 has a correspondence already: registering it is refused.
std::string Prepare() {
  // The row is in RMB and names JSYH. The GSYH and XYYH cases below export RMB and expect a
  // refusal for this account, while the USD case expects it to be registered.
  return std::string(ExportAccountsSql()) +
         "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES ('000100000006', '10000006', 'RMB', 'JSYH', '');";
}

// Customer, fund account, bank account, balance; 10000003 has no customer
// details.
struct Candidate {
  const char* customer;
  const char* account;
  const char* bankAccount;
  double balance;
};
// The order matters: the results of a case are compared by position, so the second string belongs
// to 10000002. A candidate added here also changes the expected counts and results of the cases.
constexpr Candidate kCandidates[] = {
    {"10000001", "000100000001", "6222000011112222", 12345.6},
    {"10000002", "000100000002", "", 0},
    {"10000003", "000100000003", "", 5},
    {"10000006", "000100000006", "K0006", 100},
};

// One run of the export: what goes into the request, what is answered to its prompts, and what
// must have become of the four candidates.
struct Case {
  const char* name;
  const char* bank;
  const char* currency;
  // Given to the prompts in the order they appear. The ICBC layout takes three, for the region
  // question, the confirmation and the closing message; the others show only the closing message.
  // An answer too many fails the test in TearDown.
  std::vector<int> answers;
  const char* accountList;  // ICBC's account list (UTF-8) picked after the region question; null: none
  const char* file;         // in the test's folder; "/dev/full" as it is
  panel::ExportSummary summary;  // its path is `file`'s
  Strings results;               // 处理结果 of the candidates; "-1405/": a refusal beginning so
  // Compared as a prefix only, since the message about a file that can't be opened goes on with a
  // path that differs from run to run.
  const char* lastMessage;
};
// googletest finds this by argument lookup and shows the name of the case in its listings instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ExportPipeline : public testing::TestWithParam<Case> {
 protected:
  // Fills the record as a query would leave it, with 客户姓名 and 处理结果 unset. The name 张億 that a
  // mismatch message quotes as the local one therefore can't come from this record.
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. What an
    // earlier process of the same id left there is removed first, so the checks for an existing
    // file start from nothing.
    dir = fs::temp_directory_path() / ("movara-pipeline-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    owner.SetPrompter(&fixture.prompter);
    ASSERT_TRUE(candidates.Create(Utf8ToGbk("客户号[C12],客户姓名[C16],资金帐号[C14],银行帐号[C32],营业部[C4],"
                                             "上日余额[R14.2],处理结果[C255]")
                                      .c_str()));
    for (const Candidate& c : kCandidates) {
      candidates.Append(nullptr, true);
      candidates.Set(Utf8ToGbk("客户号").c_str(), c.customer);
      candidates.Set(Utf8ToGbk("资金帐号").c_str(), c.account);
      candidates.Set(Utf8ToGbk("银行帐号").c_str(), c.bankAccount);
      candidates.Set(Utf8ToGbk("营业部").c_str(), "0101");
      candidates.Set(Utf8ToGbk("上日余额").c_str(), c.balance);
    }
  }
  void TearDown() override {
    // The front element is read only when the expectation fails, because googletest skips the
    // streamed part on success; an empty list is never indexed.
    EXPECT_TRUE(fixture.prompter.Unexpected().empty()) << fixture.prompter.Unexpected().front();
    // An answer left over means that the export asked fewer questions than the case says.
    EXPECT_EQ(fixture.prompter.AnswersLeft(), 0u);
    fs::remove_all(dir);
  }

  Strings Results() const {
    Strings results;
    for (int row = 0; row < candidates.GetCount(); ++row)
      results.push_back(GbkToUtf8(candidates.GetString(Utf8ToGbk("处理结果").c_str(), row)));
    return results;
  }

  // Must stay the first member: host takes the addresses of its channel and dictionary, and owner
  // is given its prompter. Members are built in this order and destroyed in reverse, so the
  // fixture outlives both.
  PanelFixture fixture{"0101,0102", Prepare()};
  CTesselDialog owner{0};  // no window: it only owns the prompts
  backend::HostLink host{&fixture.backend.Channel(), &fixture.dict, "Movara", 31031};
  const std::string permitted = "0101,0102";
  CMemRecord candidates;
  fs::path dir;
};

// Everything the prompts will need is queued before RunExport, because the questions come up while
// it runs. After it the test compares the summary, the status bar outcome, the candidates'
// results, the last message, the file and the batch row.
TEST_P(ExportPipeline, SummarisesWhatBecameOfTheCandidates) {
  const Case& c = GetParam();
  for (int answer : c.answers) fixture.prompter.QueueAnswer(answer);
  if (c.accountList) {
    const std::string list = (dir / "ICBC.TXT").string();
    // The stream is a temporary, so the list is flushed and closed at the end of this statement,
    // before the export opens it.
    std::ofstream(list, std::ios::binary) << Utf8ToGbk(c.accountList);
    fixture.prompter.QueueFile(list);
  }
  const std::string path = c.file[0] == '/' ? c.file : (dir / c.file).string();
  panel::ExportRequest request;
  request.bank = bankfile::FindBankProfile(c.bank);
  ASSERT_NE(request.bank, nullptr);
  request.currency = c.currency;
  request.brokerCode = "1234";
  request.path = path;
  // The export writes its results into this same record, which is where Results reads them
  // afterwards.
  request.candidates = &candidates;

  const panel::ExportSummary summary = panel::RunExport(request, {owner, host, permitted});
  EXPECT_EQ(summary.committed, c.summary.committed);
  EXPECT_EQ(summary.written, c.summary.written);
  EXPECT_EQ(summary.refused, c.summary.refused);
  EXPECT_EQ(summary.notFound, c.summary.notFound);
  EXPECT_EQ(summary.notWritten, c.summary.notWritten);
  EXPECT_EQ(summary.path, path);
  // No case declines the export: the kIdNo of the first one answers the region question and only
  // chooses to go on without an account list.
  EXPECT_FALSE(summary.cancelled);
  // An export that opened its files tells the status bar how it ended,
  // every candidate counted once.
  const long counted = c.summary.written + c.summary.refused + c.summary.notFound + c.summary.notWritten;
  const auto& outcomes = fixture.prompter.Outcomes();
  // A sum of 0 marks an export that was turned down before it dealt with any candidate. The first
  // case sums to 2 + 1 + 1 + 0 = 4, the number of candidates.
  if (counted == 0) {
    EXPECT_TRUE(outcomes.empty());
  } else {
    EXPECT_EQ(counted, candidates.GetCount());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], (movara::ui::BatchOutcome{movara::ui::BatchOutcome::Kind::Export, c.summary.written,
                                                     c.summary.refused, c.summary.notFound, c.summary.notWritten,
                                                     path}));
  }

  Strings results = Results();
  for (std::string& result : results)
    if (result.starts_with("-1405/")) result = "-1405/";
  EXPECT_EQ(results, c.results);
  ASSERT_FALSE(fixture.prompter.Messages().empty());
  EXPECT_EQ(GbkToUtf8(fixture.prompter.Messages().back().text).substr(0, std::string(c.lastMessage).size()),
            c.lastMessage);
  // A failed export must leave nothing at its path. /dev/full is a device that exists whatever the
  // export does, hence the exception.
  EXPECT_EQ(fs::exists(path), c.summary.committed || c.file[0] == '/');

  // The batch the back-end keeps of it: its figures, the file put in place
  // as it is on disk, and every registration of the pass journaled in it;
  // an export refused before its pass has none.
  const bool passed = c.summary.committed || c.summary.written + c.summary.refused + c.summary.notFound +
                                                     c.summary.notWritten > 0;
  if (!passed) {
    EXPECT_EQ(fixture.backend.FirstRow("SELECT count(*) FROM tCGPC")[0], "0");
    return;
  }
  // The two COALESCE calls turn a missing size or hash into -1 and an empty string, values that
  // the branch for a failed file below can compare.
  const Strings batch = fixture.backend.FirstRow(
      "SELECT PCH, LX, YHDM, HS, XRS, JJS, WZS, DJS, COALESCE(WJDX, -1), COALESCE(WJHX, ''), JSSJ IS NOT NULL"
      " FROM tCGPC");
  ASSERT_EQ(batch.size(), 11u);
  // Columns 1 to 6, from LX to WZS; the end of the range is exclusive. The batch number in column
  // 0 is not predictable and only serves to find the journal rows.
  EXPECT_EQ(Strings(batch.begin() + 1, batch.begin() + 7),
            (Strings{"export", c.bank, std::to_string(candidates.GetCount()), std::to_string(summary.written),
                     std::to_string(summary.refused), std::to_string(summary.notFound)}));
  EXPECT_EQ(batch[7], fixture.backend.FirstRow("SELECT count(*) FROM tCGZHRZ WHERE GNH = 203306 AND FHM = 0 AND PCH = " +
                                               batch[0])[0]);
  EXPECT_EQ(fixture.backend.FirstRow("SELECT count(*) FROM tCGZHRZ WHERE PCH IS NULL")[0], "0");
  // The end time is set for a file that failed as well, not just for a committed one.
  EXPECT_EQ(batch[10], "1");
  if (c.summary.committed) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits for each byte and the terminating zero, the least that sodium_bin2hex
    // accepts.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    EXPECT_EQ(batch[8], std::to_string(bytes.size()));
    EXPECT_EQ(batch[9], hex);
  } else {
    EXPECT_EQ(batch[8], "-1") << "no file was put in place";
    EXPECT_EQ(batch[9], "");
  }
}

// The account list names 6222000011112222 with another name: that candidate
// is left out by the layout.
constexpr char kOtherName[] = "6222000011119999 000100000001 Other 11010519491231002X 6222000011112222\n";

// In the first case 10000001 and 10000002 are written, 10000003 is not found and 10000006 is
// refused, giving 2, 1, 1, 0. With the account list the name mismatch moves 10000001 to the last
// count, giving 1, 1, 1, 1. The JSYH and ZGYH layouts leave the results empty and have no
// refusals. /dev/full can be opened but fails on writing, so three candidates end as not written;
// the folder "missing" doesn't exist, so that export stops at opening and counts nobody.
INSTANTIATE_TEST_SUITE_P(
    EachLayout, ExportPipeline,
    testing::Values(
        Case{"Icbc", "GSYH", "RMB", {kIdNo, kIdYes, kIdOk}, nullptr, "GSYH.DAT",
             {true, 2, 1, 1, 0, {}},
             {"生成成功", "生成成功", "该客户号不存在", "-1405/"},
             "生成工行批量移行文件成功,失败1笔"},
        Case{"IcbcAccountList", "GSYH", "RMB", {kIdYes, kIdYes, kIdOk}, kOtherName, "GSYH.DAT",
             {true, 1, 1, 1, 1, {}},
             {"客户姓名不符,本地[张億],银行[Other]", "生成成功", "该客户号不存在", "-1405/"},
             "生成工行批量移行文件成功,失败1笔"},
        Case{"IndustrialBank", "XYYH", "RMB", {kIdOk}, nullptr, "XYYH.DAT",
             {true, 2, 1, 1, 0, {}},
             {"生成成功", "生成成功", "", "-1405/"},
             "生成恒生接口批量移行格式文件成功"},
        Case{"Abc", "NYYH", "USD", {kIdOk}, nullptr, "NYYH.DAT",
             {true, 3, 0, 1, 0, {}},
             {"生成成功", "生成成功", "", "生成成功"},
             "生成恒生接口批量移行格式文件成功"},
        Case{"Ccb", "JSYH", "EUR", {kIdOk}, nullptr, "JSYH.DAT",
             {true, 3, 0, 1, 0, {}},
             {"", "", "", ""},
             "生成建设银行批量移行格式文件成功"},
        Case{"Boc", "ZGYH", "HKD", {kIdOk}, nullptr, "ZGYH.DAT",
             {true, 3, 0, 1, 0, {}},
             {"", "", "", ""},
             "生成中国银行批量移行格式文件成功"},
        Case{"BocFileFailed", "ZGYH", "RMB", {kIdOk}, nullptr, "/dev/full",
             {false, 0, 0, 1, 3, {}},
             {"", "", "", ""},
             "写入中国银行批量移行格式文件:/dev/full失败(磁盘空间不足),文件未生成"},
        Case{"IndustrialBankFileFailed", "XYYH", "RMB", {kIdOk}, nullptr, "missing/XYYH.DAT",
             {false, 0, 0, 0, 0, {}},
             {"", "", "", ""},
             "打开恒生接口批量移行格式文件:"},
        Case{"CurrencyRefused", "ZGYH", "EUR", {kIdOk}, nullptr, "ZGYH.DAT",
             {false, 0, 0, 0, 0, {}},
             {"", "", "", ""},
             "暂时不能处理币种:EUR"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
