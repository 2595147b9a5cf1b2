#pragma once
// What both host programs set up on their application before the first
// window: the programs' icon on every window, and Qt's own texts (standard
// buttons, file dialogs) in Chinese, like everything the programs show.

class QApplication;
class QIcon;

#include <string>

namespace movara::host {

// False with the reason when Qt's Chinese translations are not on this
// machine (Debian's qt6-translations-l10n); Qt's texts then stay English.
bool PrepareApplication(QApplication& app, std::string& warning);

QIcon ProgramIcon();

}  // namespace movara::host
