#pragma once
// What the benchmarks that register measure themselves against: the
// candidates they register and a bare loop of the INSERT a registration
// makes, each row in its own transaction: through the storage seam, or
// as a script of the engine's own client (Client.h).

#include "Measure.h"

#include <string>

// The registering benchmarks log in as this operator; the loop writes
// its rows under the second one.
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

// Removes the rows the benchmark operators registered, in a child process.
bool RemoveRegistrations(const std::string& database);
