#pragma once
// The figures of the migration report worked out here, in plain code, from
// the rows of a database (tZJZH, tCGZHDY, tCGZHDYSC, tCGZHRZ): the rule of
// the report said once more, to check the report's statements against.

#include "server/ledger/Report.h"

#include <map>
#include <string>

namespace movara::test {

// By branch; false with the reason when the rows cannot be read.
bool FiguresFromRows(const std::string& location, std::map<std::string, server::BranchFigures>& figures,
                     std::string& error);

}  // namespace movara::test
