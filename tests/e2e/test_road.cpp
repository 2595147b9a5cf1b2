// The road from end to end, for each bank that answers a migration file:
// the bank's export script of scripts/ (checked as its own test checks
// it), the bank's answer made from the file it wrote, then roads/NAME.run
// importing that answer and confirming it, its transcript compared with
// roads/NAME.jsonl; last, the correspondences in the back-end: registered
// with the depository account the bank reported, or for ICBC's failures
// deleted, and every other one as the export left it.

#include "tests/e2e/E2eHarness.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/ledger/Report.h"
#include "server/store/Factory.h"
#include "tests/support/LedgerFigures.h"
#include "tests/support/StoreAccess.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace e2e;
using namespace movara::server;

const fs::path kScripts = MOVARA_E2E_SCRIPTS;
const fs::path kRoadScripts = MOVARA_E2E_ROADS;

// One account of a bank's answer; `depository` empty in ICBC's failures.
struct Answered {
  std::string fundAccount;
  std::string depository;
};

struct Answer {
  std::string bytes;
  std::vector<Answered> accounts;
};

// The lines of an exported file, without their line ends (CR LF: never the
// trail byte of a GBK character).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// Field `number` (from 1) of a line whose fields up to it are ASCII, so
// that every "|" before it is a separator; trailing blanks removed.
std::string FieldOf(std::string_view line, int number) {
  for (int field = 1; field < number; ++field) line.remove_prefix(line.find('|') + 1);
  std::string_view value = line.substr(0, line.find('|'));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

// ICBC's failure file: every other line of the batch file, as written.
Answer IcbcFailures(const std::string& exported, const std::string&) {
  Answer answer;
  const std::vector<std::string_view> lines = LinesOf(exported);
  for (size_t i = 0; i < lines.size(); i += 2) {
    answer.bytes.append(lines[i]).append("\r\n");
    answer.accounts.push_back({FieldOf(lines[i], 4), ""});
  }
  return answer;
}

// The reply of a Hundsun-interface bank: each fund account of the main
// file (field 1) with the depository account opened for it.
Answer HundsunReply(const std::string& exported, const std::string& prefix) {
  Answer answer;
  for (std::string_view line : LinesOf(exported)) {
    const std::string fund = FieldOf(line, 1);
    answer.accounts.push_back({fund, prefix + fund});
    answer.bytes += fund + "|" + prefix + fund + "|\r\n";
  }
  return answer;
}

// CCB's reply: after the header line, each fund account (field 2 of the
// CCB file) as field 3, the depository account as field 1, the currency
// and a status around them.
Answer CcbReply(const std::string& exported, const std::string& prefix) {
  Answer answer;
  const std::vector<std::string_view> lines = LinesOf(exported);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string fund = FieldOf(lines[i], 2);
    answer.accounts.push_back({fund, prefix + fund});
    answer.bytes += prefix + fund + "|" + FieldOf(lines[i], 3) + "|" + fund + "|0|\r\n";
  }
  return answer;
}

struct Road {
  const char* name;          // roads/NAME.run, NAME.jsonl
  const char* bank;
  const char* exportScript;  // scripts/NAME.run
  const char* exported;      // the file it writes
  const char* answerFile;    // the bank's answer, as roads/NAME.run picks it
  Answer (*build)(const std::string& exported, const std::string& prefix);
  const char* prefix;        // of the depository accounts the bank reports
  bool deletes;              // the answer lists failures, whose registrations go
  bool ccb;                  // the answer carries no bank account
  int confirmations;         // times roads/NAME.run confirms the answer
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kRoads[] = {
    {"gsyh", "GSYH", "export_icbc", "GSYH.DAT", "GSYH.ERR", IcbcFailures, "", true, false, 2},
    {"xyyh", "XYYH", "export_xyyh", "XYYH.DAT", "XYYH-REPLY.DAT", HundsunReply, "6229", false, false, 2},
    {"nyyh", "NYYH", "export_nyyh", "NYYH.DAT", "NYYH-REPLY.DAT", HundsunReply, "6228", false, false, 2},
    {"jsyh", "JSYH", "export_ccb", "JSYH.DAT", "JSYH-REPLY.DAT", CcbReply, "6217", false, true, 1},
};

// A correspondence as the back-end holds it, NULL as "<null>".
struct Row {
  std::string customer, currency, bank, bankAccount, depository, date, operatorId, branch;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.customer << '|' << row.currency << '|' << row.bank << '|' << row.bankAccount << '|' << row.depository
       << '|' << row.date << '|' << row.operatorId << '|' << row.branch;
}
using Correspondences = std::map<std::string, Row>;  // by fund account, "<null>" for none

Correspondences Read(const std::string& database) {
  Correspondences rows;
  std::string error;
  movara::test::TextRows read;
  const std::string columns[] = {"ZJZH", "KHH", "BZ", "YHDM", "YHZH", "CGZH", "DJRQ", "CZY", "YYB"};
  std::string select;
  for (const std::string& column : columns) {
    select += (select.empty() ? "SELECT " : ", ") + ("COALESCE(CAST(" + column + " AS VARCHAR(32)), '<null>')");
  }
  EXPECT_TRUE(movara::test::RowsOf(database, select + " FROM tCGZHDY", read, error)) << error;
  for (const std::vector<std::string>& r : read) rows[r[0]] = {r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]};
  return rows;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
}

// The correspondences `before` once the answer is confirmed: the failures
// deleted, the replied accounts registered at the bank with the depository
// account it reported (a new one of today, by "demo", of the customer the
// fund account names; currency and branch the back-end's to choose).
Correspondences Expected(const Road& road, const Correspondences& before, const Answer& answer, const Correspondences& after) {
  Correspondences expected = before;
  for (const Answered& account : answer.accounts) {
    const auto was = before.find(account.fundAccount);
    if (road.deletes) {
      EXPECT_TRUE(was != before.end() && was->second.bank == road.bank)
          << "a failure of " << account.fundAccount << ", which the export did not register";
      expected.erase(account.fundAccount);
      continue;
    }
    Row row;
    if (was != before.end()) {
      row = was->second;
    } else if (const auto now = after.find(account.fundAccount); now != after.end()) {
      row = {account.fundAccount.substr(0, 12), now->second.currency, "", "", "", Today(), "demo", now->second.branch};
    }
    row.bank = road.bank;
    row.depository = account.depository;
    // The reply files give the depository account as the bank account too;
    // CCB's reply has none, and an empty one keeps what was registered.
    if (!road.ccb) row.bankAccount = account.depository;
    expected[account.fundAccount] = row;
  }
  return expected;
}

std::string Sha256(const std::string& bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::vector<JournalRow> JournalOf(store::Connection& db, int64_t batch) {
  JournalFilter filter;
  filter.batch = batch;
  std::string error;
  std::unique_ptr<JournalReader> reader = JournalReader::Open(db, filter, nullptr, error);
  EXPECT_TRUE(reader) << error;
  std::vector<JournalRow> rows;
  for (JournalRow row; reader && reader->Next(row);) rows.push_back(row);
  EXPECT_FALSE(reader && reader->Failed()) << reader->Error();
  return rows;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The ledger the road leaves: the report's figures as the rows give them,
// the export's batch with its file and the journal's rows of its
// registrations (refused ones as refused), and for each confirmation a
// batch whose rows are the answer's accounts, one each, done (done again
// when confirmed a second time: a repeat changes nothing).
void ExpectLedger(const Road& road, const std::string& database, const std::string& exported, const Answer& answer,
                  const Correspondences& before) {
  std::string error;
  const auto store = store::OpenStore(database, error);
  std::unique_ptr<store::Connection> db = store ? store->OpenReader(error) : nullptr;
  ASSERT_TRUE(db) << error;
  Report report;
  ASSERT_TRUE(ReadReport(*db, std::nullopt, report, error)) << error;
  std::map<std::string, BranchFigures> figures;
  ASSERT_TRUE(movara::test::FiguresFromRows(database, figures, error)) << error;
  ASSERT_EQ(report.branches.size(), figures.size());
  for (const BranchFigures& got : report.branches) {
    const BranchFigures& want = figures[got.branch];
    EXPECT_EQ(std::vector<int64_t>({got.accounts, got.unregistered, got.registered, got.confirmed, got.deleted,
                                    got.refused}),
              std::vector<int64_t>({want.accounts, want.unregistered, want.registered, want.confirmed, want.deleted,
                                    want.refused}))
        << "branch " << got.branch;
  }

  ASSERT_EQ(report.batches.size(), static_cast<size_t>(1 + road.confirmations)) << [&] {
    std::string kinds;
    for (const BatchRow& batch : report.batches) kinds += batch.kind + " " + batch.file + "; ";
    return kinds;
  }();
  const BatchRow& exportBatch = report.batches[0];
  EXPECT_EQ(exportBatch.kind, "export");
  EXPECT_EQ(exportBatch.bank, road.bank);
  EXPECT_TRUE(EndsWith(exportBatch.file, road.exported)) << exportBatch.file;
  EXPECT_TRUE(exportBatch.closedMs);
  EXPECT_EQ(exportBatch.bytes, static_cast<int64_t>(exported.size()));
  EXPECT_EQ(exportBatch.sha256, Sha256(exported));
  std::set<std::string> registeredByExport;
  int64_t refused = 0;
  for (const JournalRow& row : JournalOf(*db, exportBatch.batch)) {
    EXPECT_EQ(row.request, movara::comm::kFnRegister);
    EXPECT_EQ(row.bank, road.bank);
    EXPECT_EQ(row.operatorId, "demo");
    if (row.code == 0) {
      registeredByExport.insert(row.fundAccount);
      continue;
    }
    // Refused: registered otherwise, before the export came or by one of
    // its earlier rows (a fund account with two bank accounts).
    EXPECT_EQ(row.code, movara::server::kCodeAlreadyRegistered) << row.fundAccount;
    const auto registered = before.find(row.fundAccount);
    EXPECT_TRUE(registeredByExport.count(row.fundAccount) ||
                (registered != before.end() && registered->second.date != Today()))
        << row.fundAccount;
    ++refused;
  }
  EXPECT_EQ(exportBatch.registered, static_cast<int64_t>(registeredByExport.size()));
  EXPECT_EQ(exportBatch.refused, refused);
  std::set<std::string> demosToday;
  for (const auto& [account, row] : before) {
    if (row.operatorId == "demo" && row.date == Today()) demosToday.insert(account);
  }
  EXPECT_EQ(registeredByExport, demosToday);

  for (int confirmation = 1; confirmation <= road.confirmations; ++confirmation) {
    const BatchRow& importBatch = report.batches[confirmation];
    EXPECT_EQ(importBatch.kind, "import");
    EXPECT_TRUE(EndsWith(importBatch.file, road.answerFile)) << importBatch.file;
    EXPECT_EQ(importBatch.rows, static_cast<int64_t>(answer.accounts.size()));
    EXPECT_EQ(importBatch.written, static_cast<int64_t>(answer.accounts.size()));
    EXPECT_EQ(importBatch.refused, 0);
    EXPECT_FALSE(importBatch.bytes) << "an import puts no file in place";
    const std::vector<JournalRow> rows = JournalOf(*db, importBatch.batch);
    ASSERT_EQ(rows.size(), answer.accounts.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].request, road.deletes ? movara::comm::kFnUnregister : movara::comm::kFnRegister);
      EXPECT_EQ(rows[i].fundAccount, answer.accounts[i].fundAccount);
      EXPECT_EQ(rows[i].bank, road.bank);
      EXPECT_EQ(rows[i].depositoryAccount, answer.accounts[i].depository);
      EXPECT_EQ(rows[i].code, 0) << rows[i].fundAccount;
    }
  }
}

class TheRoad : public testing::TestWithParam<Road> {};

TEST_P(TheRoad, TheBanksAnswerRegistersOrDeletesExactlyItsAccounts) {
  const Road& road = GetParam();
  const std::string name = std::string("road_") + road.name;
  const fs::path work = FreshFolder(name);
  const std::string database = FreshDatabase(name);

  // The export, as its own test runs it.
  const Files inputs = PutInputs(kScripts, road.exportScript, database, work);
  const ScriptRun exportRun = RunScript(kScripts / (std::string(road.exportScript) + ".run"), work, database, "demo");
  Files exported = FilesIn(work);
  for (const auto& [file, bytes] : inputs) exported.erase(file);
  ExpectRecorded(kScripts, road.exportScript, exportRun, exported, false);
  ASSERT_TRUE(exported.count(road.exported)) << road.exportScript << " wrote no " << road.exported;
  const Correspondences before = Read(database);

  const Answer answer = road.build(exported.at(road.exported), road.prefix);
  ASSERT_FALSE(answer.accounts.empty()) << "the bank answers for nobody";
  WriteFile(work / road.answerFile, answer.bytes);
  const Files present = FilesIn(work);

  const ScriptRun importRun = RunScript(kRoadScripts / (std::string(road.name) + ".run"), work, database, "demo");
  ExpectRecorded(kRoadScripts, road.name, importRun, {}, true);
  EXPECT_EQ(FilesIn(work), present) << "the import changes no file";

  const Correspondences after = Read(database);
  EXPECT_EQ(after, Expected(road, before, answer, after));
  ExpectLedger(road, database, exported.at(road.exported), answer, before);
  if (road.deletes) {
    size_t registered = 0;
    for (const auto& [account, row] : before) registered += row.operatorId == "demo";
    EXPECT_LT(answer.accounts.size(), registered) << "no registration of the export is left to stay";
  }
}

INSTANTIATE_TEST_SUITE_P(Banks, TheRoad, testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
