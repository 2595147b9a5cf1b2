#include "RegistrationLoop.h"

#include "BenchData.h"
#include "panel/CandidateStatement.h"
#include "server/Database.h"

#include <chrono>
#include <iostream>
#include <vector>

std::string RegisteredCandidates(const std::string& database, int count) {
  return BuildCandidateStatement(1, AllBranches(database), "GSYH", "RMB") + " LIMIT " + std::to_string(count);
}

bool MeasureInsertLoop(const std::string& database, int count, Measurement& m) {
  using movara::server::Database;
  std::string error;
  const auto fail = [&](const std::string& what) {
    std::cerr << "loop: " << what << ": " << error << std::endl;
    return false;
  };
  auto db = Database::Open(database, Database::Access::ReadWrite, error);
  if (!db) return fail("opening the database");
  struct Row {
    std::string account, customer, bankAccount;
  };
  std::vector<Row> rows;
  movara::server::Statement select = db->Prepare(RegisteredCandidates(database, count), error);
  while (select && select.Step() == SQLITE_ROW)
    rows.push_back({std::string(select.Text(2)), std::string(select.Text(0)), std::string(select.Text(4))});
  movara::server::Statement insert = db->Prepare(
      "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", error);
  if (!insert) return fail("preparing the INSERT");
  if (rows.size() != static_cast<size_t>(count)) return fail(std::to_string(rows.size()) + " candidates");
  ResetPeak();
  m.baselineKiB = ResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  for (const Row& row : rows) {
    movara::server::WriteTransaction transaction(*db);
    if (!transaction.Begin(error)) return fail("BEGIN");
    insert.BindText(1, row.account);
    insert.BindText(2, row.customer);
    insert.BindText(3, "RMB");
    insert.BindText(4, "GSYH");
    insert.BindText(5, row.bankAccount);
    insert.BindNull(6);
    insert.BindInteger(7, 20240101);
    insert.BindText(8, kLoopOperator);
    if (insert.Step() != SQLITE_DONE) return fail("INSERT " + db->LastError());
    sqlite3_reset(insert.get());
    if (!transaction.Commit(error)) return fail("COMMIT");
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = PeakKiB();
  m.rows = static_cast<long>(rows.size());
  return true;
}

bool RemoveRegistrations(const std::string& database) {
  return RunApart([&] {
    using movara::server::Database;
    std::string error;
    auto db = Database::Open(database, Database::Access::ReadWrite, error);
    const std::string sql =
        std::string("DELETE FROM tCGZHDY WHERE CZY IN ('") + kBenchOperator + "', '" + kLoopOperator + "');";
    if (db && db->Exec(sql.c_str(), error)) return true;
    std::cerr << "removing the benchmark's registrations: " << error << std::endl;
    return false;
  });
}
