#include "module/Extension.h"

#include "module/FrameMain.h"
#include "resources/Templates.h"

namespace movara::module {

shell::ExtensionLibrary Extension() {
  shell::ExtensionLibrary library;
  library.name = kExtensionName;
  library.classes = {&kFrameMainClass};
  library.templates = {{kPanelTemplateId, resources::PanelTemplate()},
                       {kConfirmTemplateId, resources::ConfirmTemplate()}};
  return library;
}

}  // namespace movara::module
