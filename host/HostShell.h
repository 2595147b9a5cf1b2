#pragma once
// What both host programs run once the operator is logged in: the
// dictionary, the services modules call, the main window and the loaded
// modules, taken down in the reverse order.

#include "host/BackendSession.h"
#include "host/HostServicesImpl.h"
#include "host/MainWindow.h"
#include "host/ModuleLoader.h"
#include "host/StatusBarPrompter.h"
#include "platform/shell/VarnoDict.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace movara::ui {
class ChoiceStore;
class Prompter;
}

namespace movara::host {

class HostShell {
 public:
  // `session` must stay open and `prompter` alive while the shell runs,
  // and `choices` (the operator's remembered choices; null keeps none);
  // the modules' prompts go to `prompter`, and what they tell the status
  // bar to the main window as well.
  HostShell(BackendSession& session, ui::Prompter& prompter, ui::ChoiceStore* choices = nullptr);
  ~HostShell();
  HostShell(const HostShell&) = delete;
  HostShell& operator=(const HostShell&) = delete;

  // Installs the host's services and the prompter, loads the modules of
  // `modulesFolder` and sends each the events 4, 7 and 11, then builds the
  // modules' menus. False with the reason when no module could be loaded;
  // `warnings` lists the files that were skipped.
  bool Start(const std::filesystem::path& modulesFolder, std::vector<std::string>& warnings, std::string& error);

  MainWindow& Window() { return m_window; }
  const std::vector<RegisteredMenu>& Menus() const { return m_services.Menus(); }
  // Event 3 for the registration's module: it opens its frame.
  void OpenEntry(const RegisteredMenu& menu);

 private:
  CVARNODict m_dictionary;
  HostServicesImpl m_services;
  MainWindow m_window;
  StatusBarPrompter m_prompter;
  ModuleLoader m_modules;
};

}  // namespace movara::host
