#pragma once
// What the benchmarks share: one measurement's figures, memory as the
// kernel counts it, measurements run in processes started fresh with exec,
// and the benchmark database made in a process of its own.
//
// A forked child starts with its parent's resident pages counted in its
// peak, and exec keeps that peak: a measurement is only its own when the
// process that starts it stays small. So the database is made, and the
// operator set, in a child of their own, and every measurement is this
// program run again with exec.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct Measurement {
  double seconds = 0;
  long rows = 0;
  long rowSize = 0;      // bytes the rows take in memory, per row
  long peakKiB = 0;      // the process's peak resident size since exec
  long baselineKiB = 0;  // its resident size just before the measured work
  double processSeconds = 0;  // the whole process measured, from its start to its end (RunFresh)
};

long ResidentKiB();
// The peak resident size of this process image (VmHWM): what it used since
// exec, or since ResetPeak, whatever its parent had.
long PeakKiB();
// Returns freed memory to the system and starts the peak afresh from what
// the process holds now, so that the work measured next has its own peak.
void ResetPeak();

// Runs `work` as the measured part of `m`: the resident size before it,
// its time, and the process's peak after it. Returns what `work` returns.
template <class Work>
bool Timed(Measurement& m, Work&& work) {
  m.baselineKiB = ResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = work();
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = PeakKiB();
  return ok;
}

// Runs this program again with `arguments` and the password in its
// environment, its standard error appended to `logPath` (kept when empty),
// and reads the measurement it prints with PrintMeasurement. False when it
// failed.
bool RunFresh(const std::vector<std::string>& arguments, const std::string& password, const std::string& logPath,
              Measurement& result);
void PrintMeasurement(const Measurement& m);

// Runs an external program with its standard output to `outputPath`; its
// time and peak resident size (from wait4, so at least what this process
// held when it forked).
bool RunProgram(const std::vector<std::string>& arguments, const std::string& outputPath, Measurement& result);

// Runs `work` in a forked child, so that what it allocates never counts in
// this process; true when it returned true.
bool RunApart(const std::function<bool()>& work);

// Makes the demo database at `path` (a file, or a postgresql:// URI
// whose database holds no schema yet) when it is missing and sets the
// operator with a fresh random password (returned), both in a child
// process. Prints what it does. False with the reason on standard error.
bool PrepareDatabase(const std::string& path, long customers, const std::string& operatorId, std::string& password);

Measurement MedianByTime(std::vector<Measurement> all);

// Whether `database` names a PostgreSQL database rather than a file.
bool OnPostgres(const std::string& database);

// Where a benchmark writes its files by default: the folder `name` beside
// the database file, or bench-data/NAME-postgres for a PostgreSQL database.
std::string DefaultOutFolder(const std::string& database, const char* name);
