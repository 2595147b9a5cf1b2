#include "RegistrationLoop.h"

#include "BenchData.h"
#include "panel/CandidateStatement.h"
#include "server/store/Factory.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <chrono>
#include <iostream>
#include <vector>

namespace store = movara::server::store;

namespace {

std::unique_ptr<store::Connection> OpenWriter(const std::string& database, std::string& error) {
  std::shared_ptr<store::Store> opened = store::OpenStore(database, error);
  return opened ? opened->OpenWriter(error) : nullptr;
}

}  // namespace

std::string RegisteredCandidates(const std::string& database, int count) {
  return BuildCandidateStatement(1, AllBranches(database), "GSYH", "RMB") + " LIMIT " + std::to_string(count);
}

bool MeasureInsertLoop(const std::string& database, int count, Measurement& m) {
  std::string error;
  const auto fail = [&](const std::string& what) {
    std::cerr << "loop: " << what << ": " << error << std::endl;
    return false;
  };
  std::unique_ptr<store::Connection> db = OpenWriter(database, error);
  if (!db) return fail("opening the database");
  struct Row {
    std::string account, customer, bankAccount;
  };
  std::vector<Row> rows;
  std::unique_ptr<store::Query> select = db->Prepare(RegisteredCandidates(database, count), error);
  while (select && select->Next() == store::Step::Row)
    rows.push_back({std::string(select->Text(2)), std::string(select->Text(0)), std::string(select->Text(4))});
  select.reset();
  std::unique_ptr<store::Query> insert = db->Prepare(
      "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", error);
  if (!insert) return fail("preparing the INSERT");
  if (rows.size() != static_cast<size_t>(count)) return fail(std::to_string(rows.size()) + " candidates");
  ResetPeak();
  m.baselineKiB = ResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  for (const Row& row : rows) {
    store::WriteTransaction transaction(*db);
    if (!transaction.Begin(error)) return fail("BEGIN");
    if (!store::Run(*insert,
                    {row.account, row.customer, "RMB", "GSYH", row.bankAccount, nullptr, 20240101, kLoopOperator},
                    error)) {
      return fail("INSERT");
    }
    if (!transaction.Commit(error)) return fail("COMMIT");
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = PeakKiB();
  m.rows = static_cast<long>(rows.size());
  return true;
}

bool RemoveRegistrations(const std::string& database) {
  return RunApart([&] {
    std::string error;
    std::unique_ptr<store::Connection> db = OpenWriter(database, error);
    const std::string sql =
        std::string("DELETE FROM tCGZHDY WHERE CZY IN ('") + kBenchOperator + "', '" + kLoopOperator + "');";
    if (db && db->Exec(sql, error)) return true;
    std::cerr << "removing the benchmark's registrations: " << error << std::endl;
    return false;
  });
}
