#pragma once
// A host in miniature for the panel and its frame: a demo database behind
// the real engine, the in-process channel, the dictionary, an MDI area for
// frames and a scripted prompter.

#include "platform/shell/VarnoDict.h"
#include "platform/ui/Prompt.h"
#include "tests/support/DemoBackend.h"
#include "tests/support/TestHost.h"

#include <string>

class CMigrationDlg;

class PanelFixture {
 public:
  // `prepare` runs SQL on the fresh demo database (UTF-8) before the engine
  // opens it; the operator "op" may work on `branches`.
  explicit PanelFixture(const std::string& branches = "0101,0102", const std::string& prepare = "");
  ~PanelFixture();

  // Event 3's work: the frame class through the host shell. Null when no
  // window came back.
  HWND OpenFrame();
  CMigrationDlg* Panel();  // the open panel, null when none
  void ProcessEvents();
  size_t OpenFrames() const;
  // Carries out `script` (movara-run's steps) on the open dialogs with the
  // runner of movara-run, as movara-run does (closing a window never
  // quits), and returns its transcript; the run must succeed.
  std::string RunScript(const std::string& script);

  movara::test::DemoBackend backend;
  CVARNODict dict{&backend.Channel()};
  movara::ui::ScriptedPrompter prompter;
  movara::test::TestHost host;
};
