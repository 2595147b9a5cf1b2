/*
 * Derives program paths from the running executable's folder and user paths from an XDG variable
 * or the home folder. The paths are only composed; callers find out whether the target exists.
 */
#include "host/HostPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace movara::host {
namespace {

// HOME wins if it is not empty, then the user's passwd entry, and last the current folder.
std::filesystem::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return ".";
}

}  // namespace

std::filesystem::path ExecutableDir() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : self.parent_path();
}

std::filesystem::path DefaultModulesDir() {
  // lexically_normal folds the ".." in the text alone: /opt/m/bin becomes
  // /opt/m/lib/movara/modules.
  return (ExecutableDir() / ".." / "lib" / "movara" / "modules").lexically_normal();
}

std::filesystem::path DemoScriptPath() {
  return (ExecutableDir() / ".." / "share" / "movara" / "demo.run").lexically_normal();
}

std::filesystem::path RunnerPath() { return ExecutableDir() / "movara-run"; }

std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
  const char* folder = std::getenv(variable);
  return folder != nullptr && folder[0] == '/' ? std::filesystem::path(folder) : HomeDir() / fallback;
}

std::filesystem::path DefaultDatabasePath() { return XdgFolder("XDG_DATA_HOME", ".local/share") / "movara" / "movara.db"; }

}  // namespace movara::host
