#pragma once
// The module's dialog templates, compiled in from resources/templates/*.dlg
// (UTF-8 text).

#include <string_view>

namespace movara::resources {

std::string_view PanelTemplate();
std::string_view ConfirmTemplate();
std::string_view ProgressTemplate();
std::string_view BatchJournalTemplate();

}  // namespace movara::resources
