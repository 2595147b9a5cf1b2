// Joining the host's framework on load and leaving it on unload, so that the
// host finds the module's templates and runtime classes.

#include "module/Extension.h"
#include "platform/shell/Extension.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() { movara::shell::RegisterExtension(movara::module::Extension()); }
  ~LibraryLifetime() { movara::shell::UnregisterExtension(movara::module::kExtensionName); }
};

const LibraryLifetime g_lifetime;

}  // namespace
