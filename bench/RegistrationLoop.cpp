/*
 * Supplies baselines for the benchmarks that register: a fixed number of candidates is read, then
 * one INSERT per candidate is timed, either through a prepared statement or as a script run by a
 * client program. Both ways take the same candidates and write the same literal bank, currency and
 * date, so their times compare. The rows stay in the table until RemoveRegistrations deletes them
 * by operator.
 */
#include "RegistrationLoop.h"

#include "BenchData.h"
#include "Client.h"
#include "panel/CandidateStatement.h"
#include "server/store/Factory.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <vector>

namespace store = movara::server::store;

namespace {

std::unique_ptr<store::Connection> OpenWriter(const std::string& database, std::string& error) {
  std::shared_ptr<store::Store> opened = store::OpenStore(database, error);
  return opened ? opened->OpenWriter(error) : nullptr;
}

// The statement's LIMIT caps the rows, so a wrong size means too few: with `count` 1000 and 990
// accounts found, the error ends in "990 candidates". `rows` is appended to and must come in
// empty, or the size check counts the old entries too.
bool ReadCandidates(store::Connection& db, const std::string& database, int count, std::vector<Candidate>& rows,
                    std::string& error) {
  std::unique_ptr<store::Query> select = db.Prepare(RegisteredCandidates(database, count), error);
  while (select && select->Next() == store::Step::Row)
    rows.push_back({std::string(select->Text(2)), std::string(select->Text(0)), std::string(select->Text(4))});
  if (rows.size() == static_cast<size_t>(count)) return true;
  error += std::to_string(rows.size()) + " candidates";
  return false;
}

// Only the script needs this, as the prepared INSERT binds its values. A quote inside the text is
// doubled: O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string CandidateStatement(const std::string& database) {
  return BuildCandidateStatement(1, AllBranches(database), "GSYH", "RMB");
}

// The LIMIT is appended as text, so the statement before it must end without a semicolon.
std::string RegisteredCandidates(const std::string& database, int count) {
  return CandidateStatement(database) + " LIMIT " + std::to_string(count);
}

bool ReadCandidates(const std::string& database, int count, std::vector<Candidate>& rows, std::string& error) {
  std::unique_ptr<store::Connection> db = OpenWriter(database, error);
  return db && ReadCandidates(*db, database, count, rows, error);
}

bool OpenLoopConnection(const std::string& database, LoopConnection& loop, std::string& error) {
  loop.db = OpenWriter(database, error);
  loop.insert = loop.db ? loop.db->Prepare(
                              "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                              error)
                        : nullptr;
  return loop.insert != nullptr;
}

// The chain stops at the first failure, so Commit is reached only after Begin and the INSERT
// succeeded. The values follow the column order of the statement prepared in OpenLoopConnection,
// which must have succeeded first.
bool InsertInOwnTransaction(LoopConnection& loop, const Candidate& row, std::string& error) {
  store::WriteTransaction transaction(*loop.db);
  return transaction.Begin(error) &&
         store::Run(*loop.insert,
                    {row.account, row.customer, "RMB", "GSYH", row.bankAccount, nullptr, 20240101, kLoopOperator},
                    error) &&
         transaction.Commit(error);
}

bool MeasureInsertLoop(const std::string& database, int count, Measurement& m) {
  std::string error;
  const auto fail = [&](const std::string& what) {
    std::cerr << "loop: " << what << ": " << error << std::endl;
    return false;
  };
  LoopConnection loop;
  if (!OpenLoopConnection(database, loop, error)) return fail("opening the database");
  std::vector<Candidate> rows;
  if (!ReadCandidates(*loop.db, database, count, rows, error)) return fail("reading the candidates");
  // Opening, preparing and reading are done by now, so the time covers the inserts and their
  // transactions alone.
  ResetPeak();
  const bool looped = Timed(m, [&] {
    for (const Candidate& row : rows) {
      if (!InsertInOwnTransaction(loop, row, error)) return fail("a registration's INSERT");
    }
    return true;
  });
  m.rows = static_cast<long>(rows.size());
  return looped;
}

bool MeasureClientLoop(const std::string& database, int count, const std::string& program,
                       const std::string& scriptPath, Measurement& m) {
  // The candidates are read in a child process, apart from the client's measurement. Just the bool
  // comes back, so the error is printed inside.
  const bool written = RunApart([&] {
    std::string error;
    std::unique_ptr<store::Connection> db = OpenWriter(database, error);
    std::vector<Candidate> rows;
    if (!db || !ReadCandidates(*db, database, count, rows, error)) {
      std::cerr << "client loop: " << error << std::endl;
      return false;
    }
    std::ofstream script(scriptPath, std::ios::trunc);
    for (const Candidate& row : rows) {
      script << "BEGIN;\nINSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES (" << Quoted(row.account)
             << ", " << Quoted(row.customer) << ", 'RMB', 'GSYH', " << Quoted(row.bankAccount) << ", NULL, 20240101, "
             << Quoted(kLoopOperator) << ");\nCOMMIT;\n";
    }
    // Stream errors stick, so this one test after the flush also catches a failed open or an
    // earlier failed write.
    return static_cast<bool>(script.flush());
  });
  if (!written || !RunProgram(ClientScript(database, scriptPath, program), "/dev/null", m)) return false;
  m.rows = count;
  return true;
}

bool RemoveRegistrations(const std::string& database) {
  return RunApart([&] {
    std::string error;
    std::unique_ptr<store::Connection> db = OpenWriter(database, error);
    // The exact match takes "bench" and the pattern takes "bench-loop"; the hyphen keeps an
    // operator such as "benches" out.
    const std::string sql = std::string("DELETE FROM tCGZHDY WHERE CZY = '") + kBenchOperator + "' OR CZY LIKE '" +
                            kBenchOperator + "-%';";
    if (db && db->Exec(sql, error)) return true;
    std::cerr << "removing the benchmark's registrations: " << error << std::endl;
    return false;
  });
}
