#pragma once
// Extension libraries: a module joins the host's framework when it is
// loaded, so that the host finds its dialog templates and runtime classes
// by id and by name, and leaves it when it is unloaded.

#include <string>
#include <string_view>
#include <vector>

namespace movara::shell {

// A class the host can create by name (a frame class, for instance).
struct RuntimeClass {
  const char* name;
  const char* baseName;
  void* (*create)();
};

// A dialog template: its id and its text (the template data).
struct DialogTemplate {
  int id;
  std::string_view data;
};

struct ExtensionLibrary {
  std::string name;
  std::vector<const RuntimeClass*> classes;
  std::vector<DialogTemplate> templates;
};

// False when an extension of that name is already registered.
bool RegisterExtension(const ExtensionLibrary& library);
void UnregisterExtension(std::string_view name);
bool IsExtensionRegistered(std::string_view name);

// Searched over every registered extension, latest first; null when none.
const RuntimeClass* FindRuntimeClass(std::string_view name);
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace movara::shell
