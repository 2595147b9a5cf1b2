#include "host/HostPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace movara::host {
namespace {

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
  return (ExecutableDir() / ".." / "lib" / "movara" / "modules").lexically_normal();
}

std::filesystem::path DemoScriptPath() {
  return (ExecutableDir() / ".." / "share" / "movara" / "demo.run").lexically_normal();
}

std::filesystem::path RunnerPath() { return ExecutableDir() / "movara-run"; }

std::filesystem::path DefaultDatabasePath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An XDG base directory must be absolute; anything else is ignored.
  const std::filesystem::path base = dataHome != nullptr && dataHome[0] == '/'
                                         ? std::filesystem::path(dataHome)
                                         : HomeDir() / ".local" / "share";
  return base / "movara" / "movara.db";
}

}  // namespace movara::host
