#pragma once
#include "Measure.h"

#include <string>

// Opens the module's window on the panel in this process (offscreen), sets
// the branch mode, the branches, the old banks and RMB, and times the query
// button from the press to the list re-laid.
bool MeasureQueryCommand(const std::string& database, const std::string& operatorId, const std::string& password,
                         int mode, const std::string& branches, const std::string& oldBanks, Measurement& m);
