#pragma once
// The module's window opened on the panel in this process (offscreen), over
// the in-process channel to the engine on a database, as the host opens it.

#include "platform/ui/Prompt.h"

#include <memory>
#include <string>

class CMigrationDlg;

class BenchPanel {
 public:
  // Message boxes and file dialogs go to `prompter`, which must outlive the
  // panel.
  BenchPanel(const std::string& database, const std::string& operatorId, const std::string& password,
             movara::ui::Prompter& prompter);
  ~BenchPanel();
  BenchPanel(const BenchPanel&) = delete;
  BenchPanel& operator=(const BenchPanel&) = delete;

  // Null when the window did not open; Error() says why.
  CMigrationDlg* Panel() const { return m_panel; }
  const std::string& Error() const { return m_error; }

  // Sets what a query reads, as the operator does: the mode's radio button
  // (1 or 2), the branches, the old banks (codes joined by ",") and the
  // currency. False with the reason in Error().
  bool Select(int mode, const std::string& branches, const std::string& oldBanks, const std::string& currency);

 private:
  struct Host;
  std::unique_ptr<Host> m_host;
  CMigrationDlg* m_panel = nullptr;
  std::string m_error;
};

// The panel of a measurement's own process: opened as `operatorId` with
// the password the launcher put in MOVARA_PASSWORD, its questions and file
// dialogs answered from the script of Prompter().
class BenchChild {
 public:
  // `measurement` names the measurement in what Fail prints.
  BenchChild(const std::string& database, const std::string& operatorId, std::string measurement);

  CMigrationDlg* Panel() const { return m_bench.Panel(); }
  BenchPanel& Bench() { return m_bench; }
  movara::ui::ScriptedPrompter& Prompter() { return m_prompter; }

  // Prints what failed, after the measurement's name, on standard error;
  // false.
  bool Fail(const std::string& what) const;

 private:
  std::string m_measurement;
  std::string m_password;
  movara::ui::ScriptedPrompter m_prompter;
  BenchPanel m_bench;
};
