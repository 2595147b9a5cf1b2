/*
 * Computes the migration's figures and reads the journal from the tables. The account figures come
 * from one ordered walk that folds the rows of a fund account into a single state and counts it
 * when the next account begins. Refused requests are then added to the same maps, whose key order
 * becomes the order of the report. Batches are read by two statements of their own, and the
 * journal is streamed a row at a time. The branch scope is applied to the rows here, not in the
 * SQL.
 */
#include "server/ledger/Report.h"

#include "server/store/Bounds.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace movara::server {

namespace {

// Every row of every fund account, in the order of the accounts, with its
// correspondence or, without one, its deletions: the report walks it
// once, an account at a time, and holds nothing of it (a GROUP BY of a
// million accounts sorted them all in a temporary tree of the engine's).
constexpr const char* kAccountRowsSql =
    "SELECT A.ZJZH, A.YYB, A.ZHZT, C.ZJZH, C.YHDM, C.CGZH, D.YHDM, D.SCRQ FROM tZJZH A"
    " LEFT JOIN tCGZHDY C ON C.ZJZH = A.ZJZH"
    " LEFT JOIN tCGZHDYSC D ON D.ZJZH = A.ZJZH AND C.ZJZH IS NULL"
    " ORDER BY A.ZJZH";

// A negative FHM marks a refused request; grouping in the database leaves one row for each pair of
// branch and bank.
constexpr const char* kRefusedSql = "SELECT YYB, YHDM, count(*) FROM tCGZHRZ WHERE FHM < 0 GROUP BY YYB, YHDM";

constexpr const char* kBatchesSql =
    "SELECT PCH, KSSJ, JSSJ, CZY, YHDM, LX, WJM, HS, XRS, DJS, JJS, WZS, WJDX, WJHX FROM tCGPC ORDER BY PCH";
constexpr const char* kBatchBranchesSql = "SELECT PCH, YYB FROM tCGPCYYB";

constexpr int64_t kClosed = 3;  // ZHZT of a closed currency row

// What the rows of one fund account say, as they come.
struct AccountState {
  std::string account, branch;
  bool open = false;
  bool registered = false;
  std::string bank, depository;
  std::string deletedAt;        // the bank of the latest deletion
  // Starts at -1 so that a first deletion dated 0 or later replaces it.
  int64_t deletedOn = -1;       // its day
  // Resets the whole state first, so the flags and the deletion of the account before do not carry
  // over.
  void Start(std::string_view id) {
    *this = {};
    account = id;
  }
};

// No scope passes every branch, while a scope with an empty list passes none.
bool InScope(const BranchScope& scope, std::string_view branch) {
  return !scope || std::find(scope->begin(), scope->end(), branch) != scope->end();
}

// Runs `sql` and hands each row to `row`; false with the reason.
template <typename Row>
bool EachRow(store::Connection& db, const char* sql, std::string& error, Row row) {
  std::unique_ptr<store::Query> query = db.Prepare(sql, error);
  if (!query) return false;
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) row(*query);
  // The loop ends both at the last row and on a failure; only the last step tells them apart.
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

// Appends to `report` without clearing it, which ReadReport does first. Both vectors are filled
// after both statements have succeeded, so a failure adds no figures.
bool ReadFigures(store::Connection& db, const BranchScope& scope, Report& report, std::string& error) {
  std::map<std::string, BranchFigures> branches;
  std::map<std::pair<std::string, std::string>, BankFigures> banks;
  // Seeds a row of zeros for each branch asked for, so one without accounts or refusals still
  // appears.
  if (scope) {
    for (const std::string& code : *scope) branches[code].branch = code;
  }
  // Creates the pair's figures on first use. Branch and bank are stored in the value too, since
  // the map's key is dropped when the report is filled.
  const auto bankOf = [&](const std::string& branch, const std::string& bank) -> BankFigures& {
    BankFigures& figures = banks[{branch, bank}];
    figures.branch = branch;
    figures.bank = bank;
    return figures;
  };
  // Puts one finished account in exactly one of unregistered, registered and confirmed. `deleted`
  // is a part of `unregistered`, not a fourth group: 10 accounts may be 4 + 3 + 3, with 1 of the 4
  // deleted.
  const auto count = [&](const AccountState& a) {
    // An empty account is the state before the first row, which the first change of account hands
    // in.
    if (a.account.empty() || !a.open || !InScope(scope, a.branch)) return;
    BranchFigures& figures = branches[a.branch];
    figures.branch = a.branch;
    ++figures.accounts;
    if (!a.registered) {
      ++figures.unregistered;
      if (!a.deletedAt.empty()) {
        ++figures.deleted;
        ++bankOf(a.branch, a.deletedAt).deleted;
      }
    } else if (a.depository.empty()) {
      ++figures.registered;
      ++bankOf(a.branch, a.bank).registered;
    } else {
      ++figures.confirmed;
      ++bankOf(a.branch, a.bank).confirmed;
    }
  };
  const store::StatementBounds bounds;
  std::unique_ptr<store::BoundedQuery> rows = db.PrepareBounded(kAccountRowsSql, bounds, error);
  if (!rows) return false;
  AccountState account;
  store::Step step;
  {
    // The block ends the stretch once the rows are read, before the last count and the next
    // statement.
    store::Stretch<store::BoundedQuery> stretch(*rows);
    // The joins can repeat an account: two currency rows with three deletions give six rows.
    // Folding them into one state makes the repeats harmless.
    while ((step = rows->Next()) == store::Step::Row) {
      // Relies on the statement's ORDER BY: were an account's rows not adjacent, it would be
      // counted once for each run of them.
      if (rows->Text(0) != account.account) {
        count(account);
        account.Start(rows->Text(0));
        account.branch = rows->Text(1);
      }
      const std::string_view branch = rows->Text(1);
      // The least branch wins whatever the order of the rows: 0102 followed by 0101 puts the
      // account under 0101.
      if (branch < account.branch) account.branch = branch;
      // One row that is not closed is enough; a later closed row does not undo it.
      account.open = account.open || rows->Integer(2) != kClosed;
      if (!rows->IsNull(3)) {
        account.registered = true;
        account.bank = rows->Text(4);
        account.depository = rows->Text(5);
      } else if (!rows->IsNull(6)) {
        // The latest deletion; of one day, the least bank.
        const int64_t day = rows->Integer(7);
        const std::string_view bank = rows->Text(6);
        // With deletions on day 5 at bank 02 and on day 7 at banks 09 and 03, the result is day 7
        // and bank 03, in whatever order they come.
        if (day > account.deletedOn || (day == account.deletedOn && bank < account.deletedAt)) {
          account.deletedOn = day;
          account.deletedAt = bank;
        }
      }
    }
  }
  if (step == store::Step::Failed) {
    error = rows->Error();
    return false;
  }
  // No further account follows the last one to trigger its count. With no rows at all, the empty
  // state is passed over.
  count(account);
  // A refused request on a fund account of no branch (one that does not
  // exist) belongs to no branch's row.
  const bool refused = EachRow(db, kRefusedSql, error, [&](const store::Query& row) {
    const std::string branch(row.Text(0));
    if (branch.empty() || !InScope(scope, branch)) return;
    const int64_t count = row.Integer(2);
    // May create the branch's row, so a branch with refusals but no open account is reported as
    // well.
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
  // Without a scope this statement is not run and `outside` stays empty.
  if (scope && !EachRow(db, kBatchBranchesSql, error, [&](const store::Query& row) {
        // One branch outside is enough: with scope 01 and 02, a batch recorded under 01 and 03 is
        // left out. A batch with no row in tCGPCYYB is kept.
        if (!InScope(scope, row.Text(1))) outside.insert(row.Integer(0));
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
    // For an open batch the figures stay empty, whatever its columns hold.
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

// Builds the statement whose column positions Next reads by number, so the two must change
// together. WHERE 1 = 1 lets each filter simply append its AND.
std::string JournalSql(const JournalFilter& filter) {
  std::string sql =
      "SELECT SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, PCH, YYB FROM tCGZHRZ WHERE 1 = 1";
  // The account is free text, so it goes in as a parameter that Open binds, not into the SQL
  // itself.
  if (!filter.fundAccount.empty()) sql += " AND ZJZH = ?1";
  // Numbers only are written into the text.
  if (filter.batch) sql += " AND PCH = " + std::to_string(*filter.batch);
  if (filter.sinceMs) sql += " AND SJ >= " + std::to_string(*filter.sinceMs);
  // XH settles the order of rows that share the same SJ.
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
    // This path binds nothing, so a statement with the ?1 of a fund account is refused before it
    // is prepared.
    if (!filter.fundAccount.empty()) {
      error = "a bounded reading of the journal takes no fund account";
      return nullptr;
    }
    std::unique_ptr<store::BoundedQuery> query = db.PrepareBounded(sql, *bounds, error);
    if (!query) return nullptr;
    // Taken before the query is moved into the reader, which owns it; the pointer stays good as
    // long as the reader does.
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
  // The stretch lasts for one call, so the time a caller takes between rows falls outside it.
  std::optional<store::Stretch<store::BoundedQuery>> stretch;
  if (bounded_ != nullptr) stretch.emplace(*bounded_);
  while ((step = query_->Next()) == store::Step::Row) {
    const store::Query& q = *query_;
    // Rows of other branches are skipped here, so one call may step over many before it returns.
    if (!InScope(branches_, q.Text(11))) continue;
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

// Splits the milliseconds into whole seconds and a rest: 1704447012345 gives 1704447012 and 345,
// printed as 2024-01-05T09:30:12.345Z. tm_year counts from 1900 and tm_mon from 0, hence the
// additions.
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
