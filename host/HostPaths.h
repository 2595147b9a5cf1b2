#pragma once
// Where the host programs find their parts: everything is placed relative
// to the installed executable (PREFIX/bin), so a prefix can move.

#include <filesystem>

namespace movara::host {

// The folder of the running executable.
std::filesystem::path ExecutableDir();
// PREFIX/lib/movara/modules.
std::filesystem::path DefaultModulesDir();
// PREFIX/share/movara/demo.run.
std::filesystem::path DemoScriptPath();
// PREFIX/bin/movara-run.
std::filesystem::path RunnerPath();
// $XDG_DATA_HOME/movara/movara.db, else ~/.local/share/movara/movara.db.
std::filesystem::path DefaultDatabasePath();
// The XDG base folder of `variable` ("XDG_DATA_HOME"), else ~/`fallback`
// (".local/share"); a value that is not absolute is ignored, as XDG says.
std::filesystem::path XdgFolder(const char* variable, const char* fallback);

}  // namespace movara::host
