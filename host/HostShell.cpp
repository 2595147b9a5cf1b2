/*
 * Wires a logged-in session to the modules and the main window. The constructor publishes
 * services, prompter and choices through process-wide setters, Start loads the modules and turns
 * what they register into menus, and a picked entry returns to its module as an event.
 */
#include "host/HostShell.h"

#include "host/Events.h"
#include "platform/ui/Choices.h"
#include "platform/ui/Prompt.h"


namespace movara::host {

HostShell::HostShell(BackendSession& session, ui::Prompter& prompter, ui::ChoiceStore* choices)
    : m_dictionary(session.Channel()),
      m_services(session.Channel(), &m_dictionary, session.OperatorId()),
      m_prompter(prompter, m_window) {
  // m_services is constructed before m_window, so it gets the document area only now.
  m_services.SetFrameArea(m_window.Area());
  m_window.ShowSession(QString::fromStdString(session.OperatorId()),
                       QString::fromStdString(DescribeBackend(session.Address())));
  shell::SetHostServices(&m_services);
  ui::SetDefaultPrompter(&m_prompter);
  ui::SetChoiceStore(choices);
}

HostShell::~HostShell() {
  // The frames' code lives in the modules: windows first, then the
  // libraries, then what the modules were lent.
  m_window.CloseAllFrames();
  m_modules.UnloadAll();
  ui::SetChoiceStore(nullptr);
  ui::SetDefaultPrompter(nullptr);
  shell::SetHostServices(nullptr);
}

bool HostShell::Start(const std::filesystem::path& modulesFolder, std::vector<std::string>& warnings,
                      std::string& error) {
  if (!m_modules.LoadFolder(modulesFolder, warnings, error)) return false;
  // Modules register their entries while handling these events, so the menus can be built only
  // after the loop.
  for (const LoadedModule& module : m_modules.Modules()) StartModule(*module.descriptor);
  m_window.AddModuleMenus(m_services.Menus(), [this](const RegisteredMenu& menu) { OpenEntry(menu); });
  return true;
}

void HostShell::OpenEntry(const RegisteredMenu& menu) {
  if (menu.module != nullptr) SendEvent(*menu.module, shell::kEventOpenFrame, static_cast<int32_t>(menu.entry.menuId));
}

}  // namespace movara::host
