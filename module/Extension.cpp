/*
 * Bundles the module's two frame classes and four dialog templates, each template under its
 * numeric id, into the one value that is registered with the host's framework.
 */
#include "module/Extension.h"

#include "module/FrameMain.h"
#include "module/FrameProgress.h"
#include "resources/Templates.h"

namespace movara::module {

shell::ExtensionLibrary Extension() {
  shell::ExtensionLibrary library;
  library.name = kExtensionName;
  // Only the addresses of the class objects are taken, so they must live as long as the library is
  // in use.
  library.classes = {&kFrameMainClass, &kFrameProgressClass};
  library.templates = {{kPanelTemplateId, resources::PanelTemplate()},
                       {kConfirmTemplateId, resources::ConfirmTemplate()},
                       {kProgressTemplateId, resources::ProgressTemplate()},
                       {kBatchJournalTemplateId, resources::BatchJournalTemplate()}};
  return library;
}

}  // namespace movara::module
