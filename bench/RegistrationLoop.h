#pragma once
// What the benchmarks that register measure themselves against: the
// candidates they register and a bare loop of the INSERT a registration
// makes, each row in its own transaction: through the storage seam, or
// as a script of the engine's own client (Client.h).

#include "Measure.h"
#include "server/store/Store.h"

#include <memory>
#include <string>
#include <vector>

// The registering benchmarks log in as this operator; the loop writes
// its rows under the second one. Every operator whose id starts with
// "bench-" is the benchmarks' own (RemoveRegistrations).
constexpr char kBenchOperator[] = "bench";
constexpr char kLoopOperator[] = "bench-loop";

// The mode-1 candidates with a transfer at ICBC, one row per fund
// account: accounts without a correspondence. Columns as the panel's
// candidate statement gives them: KHH, KHXM, ZJZH, SRYE, YHZH, YYB. The
// panel's own statement, as request 400001 takes it.
std::string CandidateStatement(const std::string& database);
// The first `count` of them, for the database itself (LIMIT is no part of
// what the module sends).
std::string RegisteredCandidates(const std::string& database, int count);

// What a registration of one of those candidates names.
struct Candidate {
  std::string account, customer, bankAccount;
};
// The candidates of RegisteredCandidates; false unless there are `count`.
bool ReadCandidates(const std::string& database, int count, std::vector<Candidate>& rows, std::string& error);

// A connection opened as the engine opens its writers, and the INSERT a
// registration makes prepared on it.
struct LoopConnection {
  std::unique_ptr<movara::server::store::Connection> db;
  std::unique_ptr<movara::server::store::Query> insert;
};
bool OpenLoopConnection(const std::string& database, LoopConnection& loop, std::string& error);
// The INSERT of a registration of `row`, in a transaction of its own.
bool InsertInOwnTransaction(LoopConnection& loop, const Candidate& row, std::string& error);

// The INSERT of a registration for each of those candidates, each in its
// own transaction on a connection opened as the engine opens its writers;
// `m` gets the loop's time, rows and peak memory.
bool MeasureInsertLoop(const std::string& database, int count, Measurement& m);

// The same INSERTs, each between BEGIN and COMMIT, as a script written to
// `scriptPath` and run by the client `program` (empty: the engine's own,
// Client.h); `m` gets the client's time and peak memory, the script's
// writing apart.
bool MeasureClientLoop(const std::string& database, int count, const std::string& program,
                       const std::string& scriptPath, Measurement& m);

// Removes the rows the benchmarks' operators registered, in a child process.
bool RemoveRegistrations(const std::string& database);
