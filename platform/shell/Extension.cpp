/*
 * Keeps one process-wide list of registered extension libraries, guarded by a mutex that each
 * function holds while it works on the list. Registration stores a copy of the library at the
 * front, so the finders meet the latest one first.
 */
#include "platform/shell/Extension.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace movara::shell {
namespace {

// A list keeps the addresses handed out by the finders stable while other
// extensions come and go.
std::mutex g_mutex;
std::list<ExtensionLibrary> g_libraries;

}  // namespace

bool RegisterExtension(const ExtensionLibrary& library) {
  std::lock_guard lock(g_mutex);
  // Check and insertion share one lock, so two threads cannot both register the same name.
  for (const auto& known : g_libraries)
    if (known.name == library.name) return false;
  g_libraries.push_front(library);
  return true;
}

void UnregisterExtension(std::string_view name) {
  std::lock_guard lock(g_mutex);
  // This destroys the stored templates too: pointers obtained from FindDialogTemplate for this
  // library must no longer be used.
  g_libraries.remove_if([&](const ExtensionLibrary& library) { return library.name == name; });
}

bool IsExtensionRegistered(std::string_view name) {
  std::lock_guard lock(g_mutex);
  return std::any_of(g_libraries.begin(), g_libraries.end(),
                     [&](const ExtensionLibrary& library) { return library.name == name; });
}

const RuntimeClass* FindRuntimeClass(std::string_view name) {
  std::lock_guard lock(g_mutex);
  for (const auto& library : g_libraries)
    for (const RuntimeClass* cls : library.classes)
      if (name == cls->name) return cls;
  return nullptr;
}

const DialogTemplate* FindDialogTemplate(int id) {
  std::lock_guard lock(g_mutex);
  for (const auto& library : g_libraries)
    for (const auto& dialog : library.templates)
      if (dialog.id == id) return &dialog;
  return nullptr;
}

}  // namespace movara::shell
