#pragma once
#include <string>

struct Measurement {
  double seconds = 0;
  long rows = 0;
  long rowSize = 0;
  long peakKiB = 0;      // the process's peak resident size
  long baselineKiB = 0;  // its resident size just before the measured work
};

long ResidentKiB();
long PeakKiB();

// Opens the module's window on the panel in this process (offscreen), sets
// the branch mode, the branches, the old banks and RMB, and times the query
// button from the press to the list re-laid.
bool MeasureQueryCommand(const std::string& database, const std::string& operatorId, const std::string& password,
                         int mode, const std::string& branches, const std::string& oldBanks, Measurement& m);
