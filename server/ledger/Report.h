#pragma once
// Where the migration stands, read from the back-end's tables: per
// branch, per branch and depository bank, and per batch; and the journal's
// rows. The same reading serves `movara-server report` and `journal` and
// the desktop's request (kFnLedger), on either engine.
//
// A fund account (not closed: some currency row has ZHZT other than 3)
// counts under its branch (the least of its rows' branches) as
// unregistered (no correspondence), registered (a correspondence without a
// depository account, waiting for the bank) or confirmed (with one);
// deleted are those unregistered whose last change was a deletion (a
// record in tCGZHDYSC, at the bank of the latest). Refused are the
// journal's refused requests, under the branch the row carries.

#include "server/store/Store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movara::server {

// The branches whose rows are read: nullopt reads every branch.
using BranchScope = std::optional<std::vector<std::string>>;

struct BranchFigures {
  std::string branch;
  int64_t accounts = 0, unregistered = 0, registered = 0, confirmed = 0, deleted = 0, refused = 0;
};

struct BankFigures {
  std::string branch, bank;
  int64_t registered = 0, confirmed = 0, deleted = 0, refused = 0;
};

struct BatchRow {
  int64_t batch = 0;
  int64_t openedMs = 0;
  std::optional<int64_t> closedMs;  // none while open
  std::string operatorId, bank, kind, file;
  int64_t rows = 0;
  // The close's figures; none while open.
  std::optional<int64_t> written, registered, refused, notFound;
  std::optional<int64_t> bytes;  // with `sha256`, for a file put in place
  std::string sha256;
};

struct Report {
  std::vector<BranchFigures> branches;  // in code order
  std::vector<BankFigures> banks;       // by branch, then bank
  std::vector<BatchRow> batches;        // by number
};

// The report of the branches in `scope`: with a scope, one row for each
// of its branches, and the batches all of whose opener's branches it
// holds; without one, every branch that has fund accounts or journal rows,
// and every batch.
bool ReadReport(store::Connection& db, const BranchScope& scope, Report& report, std::string& error);
// Its halves: the branches and banks, and the batches.
bool ReadFigures(store::Connection& db, const BranchScope& scope, Report& report, std::string& error);
bool ReadBatches(store::Connection& db, const BranchScope& scope, Report& report, std::string& error);

struct JournalRow {
  int64_t timeMs = 0;
  std::string operatorId, peer;
  int64_t request = 0;
  std::string fundAccount, customer, bank, bankAccount, depositoryAccount;
  int64_t code = 0;
  std::optional<int64_t> batch;
};

struct JournalFilter {
  std::string fundAccount;      // empty: every fund account
  std::optional<int64_t> batch;
  std::optional<int64_t> sinceMs;
  BranchScope branches;
};

// The journal's rows that `filter` passes, in time order (then in the
// order written), one at a time.
class JournalReader {
 public:
  // Null with the reason when the statement cannot be compiled. With
  // `bounds`, the statement runs under them (a client's request; it then
  // takes no fund account).
  static std::unique_ptr<JournalReader> Open(store::Connection& db, const JournalFilter& filter,
                                             const store::StatementBounds* bounds, std::string& error);
  // The next row passed; false at the end or on a failure (Failed()).
  bool Next(JournalRow& row);
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }
  store::Fault Why() const { return query_->Why(); }

 private:
  JournalReader(std::unique_ptr<store::Query> query, store::BoundedQuery* bounded, BranchScope branches)
      : query_(std::move(query)), bounded_(bounded), branches_(std::move(branches)) {}

  std::unique_ptr<store::Query> query_;
  store::BoundedQuery* bounded_;  // query_, when it runs under bounds
  BranchScope branches_;
  bool failed_ = false;
  std::string error_;
};

// "2024-01-05T09:30:12.345Z"
std::string UtcTime(int64_t ms);

}  // namespace movara::server
