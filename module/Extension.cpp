#include "module/Extension.h"

namespace movara::module {

shell::ExtensionLibrary Extension() {
  shell::ExtensionLibrary library;
  library.name = kExtensionName;
  return library;
}

}  // namespace movara::module
