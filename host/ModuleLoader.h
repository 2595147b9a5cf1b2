#pragma once
// Client modules: every lib*.so of the modules folder, opened with dlopen
// and found through its GetClientModule export.

#include "platform/shell/ClientModule.h"

#include <filesystem>
#include <string>
#include <vector>

namespace movara::host {

struct LoadedModule {
  std::filesystem::path path;
  void* handle = nullptr;
  Client_Module* descriptor = nullptr;
};

class ModuleLoader {
 public:
  ModuleLoader() = default;
  ~ModuleLoader() { UnloadAll(); }
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Loads the folder's modules in name order. A file that does not load or
  // is no client module is skipped with a line in `warnings`. False with
  // the reason when the folder cannot be read or holds no module at all.
  bool LoadFolder(const std::filesystem::path& folder, std::vector<std::string>& warnings, std::string& error);
  const std::vector<LoadedModule>& Modules() const { return m_modules; }
  // Closes the modules, the last loaded first. Their windows must be gone.
  void UnloadAll();

 private:
  std::vector<LoadedModule> m_modules;
};

}  // namespace movara::host
