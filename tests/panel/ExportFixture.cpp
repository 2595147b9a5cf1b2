/*
 * Prepares the data and the directory for the export tests and drives the migration panel through
 * them. SetUp creates a directory for the test, opens the panel on a prepared backend and puts a
 * driver on it. A test then calls Query to fill the candidate list, queues its answers, and calls
 * Export, which sets the fields and clicks. Other helpers read back the files, the messages and
 * the stored correspondences, and Sent counts backend calls from a mark onwards. TearDown fails
 * the test if a prompt was unexpected or an answer was left over.
 */
#include "ExportFixture.h"

#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "tests/support/StoreAccess.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Replaces the seeded accounts with seven that each bring a special case. Customer 2 has a "|" in
// the name and a line break in the address, customer 5 a risk code ending in a quote, and account
// 3 no customer row at all. Accounts 2 and 3 have no bank row. The literal is interrupted for
// "\r\n" because escapes are not processed inside a raw string.
constexpr char8_t kExportAccounts[] = u8R"(
DELETE FROM tZJZH; DELETE FROM tYZZZDY; DELETE FROM tCGZHDY; DELETE FROM tKHXX;
INSERT INTO tKHXX (KHH, KHXM, YYB, JGBZ, ZJLB, ZJBH, DZ, YZBM, DH, CZ, MOBILE, EMAIL, KHRQ, GJDM, XB, FXJB) VALUES
  ('10000001', '张億', '0101', 0, 0, '11010519491231002X', '某市某路1号', '100000', '010-12345678', '', '13800000000', '',
   20050301, 'CHN', 1, '1'),
  ('10000002', 'Li|Si', '0102', 1, 12, '91110000MA0123', 'Line1)" u8"\r\n" u8R"(Line2', '200000', '021-1', '021-2',
   '13900000000', 'li@example.com', 20100102, 'ENG', 2, '2'),
  ('10000004', 'Risky', '0101', 0, 0, '110105491231002', 'R', '300000', '', '', '', '', 20000101, 'XXX', 0, '5'),
  ('10000005', 'Quote', '0101', 2, 15, 'Q1', 'Q', '400000', '', '', '', '', 20000102, 'CHN', 3, '9'''),
  ('10000006', 'Named', '0101', 0, 1, 'E12345678', 'N', '500000', '', '', '', '', 20000103, 'USA', 1, '1'),
  ('10000007', 'Numbered', '0101', 0, 0, '110105491231003', 'M', '600000', '', '', '', '', 20000104, 'CHN', 2, '1');
INSERT INTO tZJZH VALUES
  ('000100000001', '10000001', '张億', '0101', 'RMB', 12345.6, 0),
  ('000100000002', '10000002', 'LiSi', '0102', 'RMB', 0, 0),
  ('000100000003', '10000003', 'Ghost', '0101', 'RMB', 5, 0),
  ('000100000004', '10000004', 'Risky', '0101', 'RMB', 7.25, 0),
  ('000100000005', '10000005', 'Quote', '0101', 'RMB', 1, 0),
  ('000100000006', '10000006', 'Named', '0101', 'RMB', 100, 0),
  ('000100000007', '10000007', 'Numbered', '0101', 'RMB', 0.1, 0);
INSERT INTO tYZZZDY (KHH, ZJZH, BZ, YHDM, YHZH) VALUES
  ('10000001', '000100000001', 'RMB', 'GSYH', '6222000011112222'),
  ('10000004', '000100000004', 'RMB', 'GSYH', 'K0004'),
  ('10000005', '000100000005', 'RMB', 'JSYH', '6227000000000005'),
  ('10000006', '000100000006', 'RMB', 'GSYH', 'K0006'),
  ('10000007', '000100000007', 'RMB', 'GSYH', 'K0007');
INSERT INTO tBZ VALUES ('EUR', '欧元', (SELECT max(XH) + 1 FROM tBZ));
INSERT INTO tXTDM VALUES ('KHFXJB', '9''', '特殊');
)";

}  // namespace

// A char8_t array does not convert to const char*, hence the cast; reading any object through char
// is allowed. The array is static, so the pointer stays valid.
const char* ExportAccountsSql() { return reinterpret_cast<const char*>(kExportAccounts); }

namespace {

// `prefix` and the row number i in `digits` digits, zero-padded: SQL that
// both engines read alike.
std::string Numbered(const std::string& prefix, int digits) {
  // Adds i to a 1 followed by `digits` zeros and cuts off the leading 1. With prefix "2", 7 digits
  // and i = 42, 10000042 becomes "0000042" and the result is "20000042". From i = 10000000 on the
  // tail starts over and the keys would repeat.
  return "'" + prefix + "' || substr(CAST(1" + std::string(static_cast<size_t>(digits), '0') + " + i AS VARCHAR(" +
         std::to_string(digits + 1) + ")), 2)";
}

}  // namespace

// The recursion begins with row 1 before it looks at `count`, so even a count of 0 yields one
// account.
std::string GeneratedAccountsSql(int count) {
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ") ";
  // The WITH clause is written twice because it belongs to a single statement. Both inserts build
  // the customer number with the same Numbered("2", 7), which is what joins account i to customer
  // i. Balances are i / 100.0, so row 250 gets 2.5.
  return numbers +
         "INSERT INTO tKHXX (KHH, KHXM, YYB, JGBZ, ZJLB, ZJBH, KHRQ, GJDM, XB, FXJB) SELECT " + Numbered("2", 7) +
         ", 'Gen' || i, '0101', 0, 0, " + Numbered("G", 8) + ", 20200101, 'CHN', 1, '1' FROM n;" + numbers +
         "INSERT INTO tZJZH SELECT " + Numbered("00012", 7) + ", " + Numbered("2", 7) +
         ", 'Gen' || i, '0101', 'RMB', i / 100.0, 0 FROM n;";
}

void ExportTest::SetUp() {
  static int serial = 0;
  // The process id separates test programs running side by side, and the serial separates tests
  // within one. A directory left by an earlier process with the same id is removed first.
  dir = fs::temp_directory_path() / ("movara-export-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The directory exists by the time Prepare() is called.
  fixture = std::make_unique<PanelFixture>("0101,0102", Prepare());
  ASSERT_NE(fixture->OpenFrame(), nullptr);
  panel = fixture->Panel();
  ASSERT_NE(panel, nullptr);
  driver = std::make_unique<PanelDriver>(PanelDriver{*panel});
}

void ExportTest::TearDown() {
  // front() is evaluated only when the check fails, and then the list has at least one entry.
  EXPECT_TRUE(fixture->prompter.Unexpected().empty()) << fixture->prompter.Unexpected().front();
  EXPECT_EQ(fixture->prompter.AnswersLeft(), 0u);
  // The driver refers to the panel, which belongs to the fixture, so it has to go first.
  driver.reset();
  fixture.reset();
  std::error_code ignored;
  // A test may have taken away write access to provoke a failure, and the files could not be
  // deleted then. Errors are ignored here so that cleaning up does not fail the test.
  fs::permissions(dir, fs::perms::owner_all, ignored);
  fs::remove_all(dir, ignored);
}

void ExportTest::Query(int modeButton, const std::string& branches, const Strings& oldBanks) {
  driver->Click(modeButton);
  driver->Text(panel::kBranchTree, branches);
  driver->Tick(panel::kOldBank, oldBanks);
  driver->Pick(panel::kCurrency, "RMB");
  driver->Click(panel::kQuery);
  // Sorts by account number so that tests can rely on row positions whatever order the query
  // returned. Column names are GBK in the record set, hence the conversion.
  panel->m_recCandidate.Sort(movara::Utf8ToGbk("资金帐号").c_str());
  panel->m_listCandidate.AdjustField(kFitColumns);
}

void ExportTest::Export(const std::string& bank, const std::string& path, const std::string& broker,
                        const std::string& currency) {
  driver->Pick(panel::kBank, bank);
  driver->Pick(panel::kCurrency, currency);
  driver->Text(panel::kBrokerCode, broker);
  driver->Text(panel::kFileName, path);
  // Placed after the fields are filled and right before the click, so that backend calls caused by
  // choosing a bank or currency are not counted as part of the export.
  Mark();
  driver->Click(panel::kExport);
}

// Must be called before the click that raises the prompts, in the order they will appear. TearDown
// reports an answer that was not used.
void ExportTest::Answer(std::initializer_list<int> answers) {
  for (int answer : answers) fixture->prompter.QueueAnswer(answer);
}

// Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string, the same
// as an empty file; Files() tells the two apart.
std::string ExportTest::Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Checks the line ends as it splits. "a\r\nb\r\n" gives a and b, while "a\r\nb" gives only a and a
// failure. An empty file gives no lines. Splitting comes before decoding, which cannot cut a
// character in two because no GBK character contains these bytes.
Strings ExportTest::Lines(const std::string& path) {
  const std::string bytes = Bytes(path);
  Strings lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": a line without CR LF at its end";
      break;
    }
    const std::string line = bytes.substr(start, end - start);
    // The split stops at the first CR LF pair, so a CR or LF still in the line is a stray one,
    // such as a line break copied from an address.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << path << ": " << movara::GbkToUtf8(line);
    lines.push_back(movara::GbkToUtf8(line));
    start = end + 2;
  }
  return lines;
}

Strings ExportTest::Files() const {
  Strings names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

Strings ExportTest::Messages() const {
  Strings texts;
  for (const auto& message : fixture->prompter.Messages()) texts.push_back(movara::GbkToUtf8(message.text));
  return texts;
}

Strings ExportTest::Results() {
  return driver->Column(6);
}

// Reads the store directly and not through the panel, so it shows what was really saved. A NULL
// bank account becomes an empty string, and ordering by account fixes the row order.
Rows ExportTest::Correspondences() const {
  std::string error;
  movara::test::TextRows rows;
  EXPECT_TRUE(movara::test::RowsOf(
      fixture->backend.Path(),
      "SELECT ZJZH, KHH, YHDM, COALESCE(YHZH, '') FROM tCGZHDY WHERE ZJZH LIKE '0001%' ORDER BY ZJZH", rows, error))
      << error;
  return Rows(rows.begin(), rows.end());
}

int ExportTest::Sent(int32_t function) const {
  const auto& functions = fixture->backend.Functions();
  // The limit on the mark turns one beyond the end into an empty range with count 0. With a mark
  // of 5 and 8 recorded calls, only the last three are searched.
  return static_cast<int>(std::count(functions.begin() + static_cast<long>(std::min(m_mark, functions.size())),
                                     functions.end(), function));
}

void ExportTest::Change(const std::string& sql) const {
  std::string error;
  // A failing ASSERT returns only from this function; the calling test is marked as failed but
  // goes on.
  ASSERT_TRUE(movara::test::ExecOn(fixture->backend.Path(), sql, error)) << error;
}
