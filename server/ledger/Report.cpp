#include "server/ledger/Report.h"

#include "server/store/Bounds.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace movara::server {

namespace {

// Each fund account not closed, once: its branch, the bank of its
// correspondence (or, without one, of its latest deletion) and its state.
constexpr const char* kAccountsSql =
    "SELECT S.YYB, S.YHDM, S.ZT, count(*) FROM ("
    " SELECT A.YYB AS YYB,"
    "  COALESCE(C.YHDM, (SELECT D.YHDM FROM tCGZHDYSC D WHERE D.ZJZH = A.ZJZH ORDER BY D.SCRQ DESC, D.YHDM LIMIT 1),"
    "           '') AS YHDM,"
    "  CASE WHEN C.ZJZH IS NULL THEN 0 WHEN COALESCE(C.CGZH, '') = '' THEN 1 ELSE 2 END AS ZT"
    " FROM (SELECT ZJZH, min(YYB) AS YYB FROM tZJZH GROUP BY ZJZH"
    "       HAVING min(CASE WHEN ZHZT = 3 THEN 1 ELSE 0 END) = 0) A"
    " LEFT JOIN tCGZHDY C ON C.ZJZH = A.ZJZH) S"
    " GROUP BY S.YYB, S.YHDM, S.ZT";

constexpr const char* kRefusedSql = "SELECT YYB, YHDM, count(*) FROM tCGZHRZ WHERE FHM < 0 GROUP BY YYB, YHDM";

constexpr const char* kBatchesSql =
    "SELECT PCH, KSSJ, JSSJ, CZY, YHDM, LX, WJM, HS, XRS, DJS, JJS, WZS, WJDX, WJHX FROM tCGPC ORDER BY PCH";
constexpr const char* kBatchBranchesSql = "SELECT PCH, YYB FROM tCGPCYYB";

enum State { kUnregistered = 0, kRegistered = 1, kConfirmed = 2 };

bool InScope(const BranchScope& scope, const std::string& branch) {
  return !scope || std::find(scope->begin(), scope->end(), branch) != scope->end();
}

// Runs `sql` and hands each row to `row`; false with the reason.
template <typename Row>
bool EachRow(store::Connection& db, const char* sql, std::string& error, Row row) {
  std::unique_ptr<store::Query> query = db.Prepare(sql, error);
  if (!query) return false;
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) row(*query);
  if (step == store::Step::Failed) {
    error = query->Error();
    return false;
  }
  return true;
}

std::optional<int64_t> Optional(const store::Query& query, int column) {
  if (query.IsNull(column)) return std::nullopt;
  return query.Integer(column);
}

}  // namespace

bool ReadFigures(store::Connection& db, const BranchScope& scope, Report& report, std::string& error) {
  std::map<std::string, BranchFigures> branches;
  std::map<std::pair<std::string, std::string>, BankFigures> banks;
  if (scope) {
    for (const std::string& code : *scope) branches[code].branch = code;
  }
  const auto bankOf = [&](const std::string& branch, const std::string& bank) -> BankFigures& {
    BankFigures& figures = banks[{branch, bank}];
    figures.branch = branch;
    figures.bank = bank;
    return figures;
  };
  const bool accounts = EachRow(db, kAccountsSql, error, [&](const store::Query& row) {
    const std::string branch(row.Text(0));
    if (!InScope(scope, branch)) return;
    const std::string bank(row.Text(1));
    const int64_t count = row.Integer(3);
    BranchFigures& figures = branches[branch];
    figures.branch = branch;
    figures.accounts += count;
    switch (row.Integer(2)) {
      case kRegistered:
        figures.registered += count;
        bankOf(branch, bank).registered += count;
        break;
      case kConfirmed:
        figures.confirmed += count;
        bankOf(branch, bank).confirmed += count;
        break;
      default:
        figures.unregistered += count;
        if (!bank.empty()) {
          figures.deleted += count;
          bankOf(branch, bank).deleted += count;
        }
    }
  });
  if (!accounts) return false;
  // A refused request on a fund account of no branch (one that does not
  // exist) belongs to no branch's row.
  const bool refused = EachRow(db, kRefusedSql, error, [&](const store::Query& row) {
    const std::string branch(row.Text(0));
    if (branch.empty() || !InScope(scope, branch)) return;
    const int64_t count = row.Integer(2);
    BranchFigures& figures = branches[branch];
    figures.branch = branch;
    figures.refused += count;
    bankOf(branch, std::string(row.Text(1))).refused += count;
  });
  if (!refused) return false;
  for (auto& [code, figures] : branches) report.branches.push_back(std::move(figures));
  for (auto& [key, figures] : banks) report.banks.push_back(std::move(figures));
  return true;
}

bool ReadBatches(store::Connection& db, const BranchScope& scope, Report& report, std::string& error) {
  // A batch is outside the scope when its opener had a branch the scope lacks.
  std::set<int64_t> outside;
  if (scope && !EachRow(db, kBatchBranchesSql, error, [&](const store::Query& row) {
        if (!InScope(scope, std::string(row.Text(1)))) outside.insert(row.Integer(0));
      })) {
    return false;
  }
  return EachRow(db, kBatchesSql, error, [&](const store::Query& row) {
    if (outside.count(row.Integer(0))) return;
    BatchRow batch;
    batch.batch = row.Integer(0);
    batch.openedMs = row.Integer(1);
    batch.closedMs = Optional(row, 2);
    batch.operatorId = row.Text(3);
    batch.bank = row.Text(4);
    batch.kind = row.Text(5);
    batch.file = row.Text(6);
    batch.rows = row.Integer(7);
    if (batch.closedMs) {
      batch.written = Optional(row, 8);
      batch.registered = Optional(row, 9);
      batch.refused = Optional(row, 10);
      batch.notFound = Optional(row, 11);
      batch.bytes = Optional(row, 12);
      if (batch.bytes) batch.sha256 = row.Text(13);
    }
    report.batches.push_back(std::move(batch));
  });
}

namespace {

std::string JournalSql(const JournalFilter& filter) {
  std::string sql =
      "SELECT SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, PCH, YYB FROM tCGZHRZ WHERE 1 = 1";
  if (!filter.fundAccount.empty()) sql += " AND ZJZH = ?1";
  // Numbers only are written into the text.
  if (filter.batch) sql += " AND PCH = " + std::to_string(*filter.batch);
  if (filter.sinceMs) sql += " AND SJ >= " + std::to_string(*filter.sinceMs);
  return sql + " ORDER BY SJ, XH";
}

}  // namespace

bool ReadReport(store::Connection& db, const BranchScope& scope, Report& report, std::string& error) {
  report = {};
  return ReadFigures(db, scope, report, error) && ReadBatches(db, scope, report, error);
}

std::unique_ptr<JournalReader> JournalReader::Open(store::Connection& db, const JournalFilter& filter,
                                                   const store::StatementBounds* bounds, std::string& error) {
  const std::string sql = JournalSql(filter);
  if (bounds != nullptr) {
    if (!filter.fundAccount.empty()) {
      error = "a bounded reading of the journal takes no fund account";
      return nullptr;
    }
    std::unique_ptr<store::BoundedQuery> query = db.PrepareBounded(sql, *bounds, error);
    if (!query) return nullptr;
    store::BoundedQuery* bounded = query.get();
    return std::unique_ptr<JournalReader>(new JournalReader(std::move(query), bounded, filter.branches));
  }
  std::unique_ptr<store::Query> query = db.Prepare(sql, error);
  if (!query) return nullptr;
  if (!filter.fundAccount.empty()) query->BindText(1, filter.fundAccount);
  return std::unique_ptr<JournalReader>(new JournalReader(std::move(query), nullptr, filter.branches));
}

bool JournalReader::Next(JournalRow& row) {
  store::Step step;
  std::optional<store::Stretch<store::BoundedQuery>> stretch;
  if (bounded_ != nullptr) stretch.emplace(*bounded_);
  while ((step = query_->Next()) == store::Step::Row) {
    const store::Query& q = *query_;
    if (!InScope(branches_, std::string(q.Text(11)))) continue;
    row.timeMs = q.Integer(0);
    row.operatorId = q.Text(1);
    row.peer = q.Text(2);
    row.request = q.Integer(3);
    row.fundAccount = q.Text(4);
    row.customer = q.Text(5);
    row.bank = q.Text(6);
    row.bankAccount = q.Text(7);
    row.depositoryAccount = q.Text(8);
    row.code = q.Integer(9);
    row.batch = Optional(q, 10);
    return true;
  }
  if (step == store::Step::Failed) {
    failed_ = true;
    error_ = query_->Error();
  }
  return false;
}

std::string UtcTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

}  // namespace movara::server
