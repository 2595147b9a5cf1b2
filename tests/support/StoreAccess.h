#pragma once
// Direct access to a test's database through the storage seam, for crafted
// rows and checks: the same for every engine (store::OpenStore).

#include <string>
#include <vector>

namespace movara::test {

using TextRows = std::vector<std::vector<std::string>>;

// Runs statements without results on a read-write connection.
bool ExecOn(const std::string& location, const std::string& sql, std::string& error);

// Every row of `sql` as texts (NULL as "").
bool RowsOf(const std::string& location, const std::string& sql, TextRows& rows, std::string& error);

}  // namespace movara::test
