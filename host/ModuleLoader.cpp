/*
 * Fills m_modules from a folder in two passes: matching file names are collected and sorted, then
 * each file is opened and asked for its descriptor. A file that fails the second pass costs one
 * warning, while an unreadable folder or an empty result fails the call. The handles kept are
 * closed by UnloadAll, which the destructor also runs.
 */
#include "host/ModuleLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

namespace movara::host {
namespace {

// More than six characters means that something must stand between "lib" and ".so": lib.so itself
// has exactly six and is refused.
bool IsModuleFileName(const std::string& name) {
  return name.size() > 6 && name.compare(0, 3, "lib") == 0 && name.compare(name.size() - 3, 3, ".so") == 0;
}

std::string DlError() {
  const char* text = dlerror();
  return text ? text : "原因不明";
}

}  // namespace

bool ModuleLoader::LoadFolder(const std::filesystem::path& folder, std::vector<std::string>& warnings,
                              std::string& error) {
  std::error_code status;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, status), end; !status && it != end; it.increment(status)) {
    if (it->is_regular_file(status) && IsModuleFileName(it->path().filename().string())) files.push_back(it->path());
  }
  if (status) {
    error = "无法读取模块目录" + folder.string() + "(" + status.message() + ")";
    return false;
  }
  std::sort(files.begin(), files.end());

  for (const std::filesystem::path& file : files) {
    // RTLD_NOW makes an unresolved symbol fail here, as a warning, rather than at a later call
    // into the module.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      warnings.push_back("无法加载" + file.string() + "(" + DlError() + ")");
      continue;
    }
    auto getModule = reinterpret_cast<Client_GetModuleFunction>(dlsym(handle, shell::kGetModuleSymbol));
    Client_Module* descriptor = getModule ? getModule() : nullptr;
    if (descriptor == nullptr || descriptor->pfnEvent == nullptr) {
      warnings.push_back(file.string() + "不是客户端模块(没有" + std::string(shell::kGetModuleSymbol) + "描述符)");
      // No entry in m_modules keeps this handle, so UnloadAll would not close it.
      dlclose(handle);
      continue;
    }
    m_modules.push_back({file, handle, descriptor});
  }
  if (m_modules.empty()) {
    error = "在" + folder.string() + "中没有找到客户端模块";
    return false;
  }
  return true;
}

void ModuleLoader::UnloadAll() {
  while (!m_modules.empty()) {
    dlclose(m_modules.back().handle);
    m_modules.pop_back();
  }
}

}  // namespace movara::host
