/*
 * Puts the demo channel, dictionary and prompter into the process-wide places the module reads,
 * and clears them again when the fixture ends. Those places are shared, so two fixtures must not
 * live at once.
 */
#include "PanelFixture.h"

#include "host/Script.h"
#include "host/ScriptRunner.h"
#include "host/Transcript.h"
#include "module/Extension.h"
#include "module/FrameMain.h"
#include "module/Globals.h"
#include "panel/MigrationDlg.h"
#include "platform/shell/Extension.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <sstream>

using namespace movara;

PanelFixture::PanelFixture(const std::string& branches, const std::string& prepare) : backend(branches, prepare) {
  host.comm = &backend.Channel();
  host.dict = &dict;
  shell::SetHostServices(&host);
  ui::SetDefaultPrompter(&prompter);
  shell::RegisterExtension(module::Extension());
  g_pComm = &backend.Channel();
  g_pDict = &dict;
}

PanelFixture::~PanelFixture() {
  // Frames close and their deferred deletions run while the channel, dictionary and prompter are
  // still set, since closing code may use them.
  host.area.closeAllSubWindows();
  ProcessEvents();
  g_pComm = nullptr;
  g_pDict = nullptr;
  shell::UnregisterExtension(module::kExtensionName);
  ui::SetDefaultPrompter(nullptr);
  shell::SetHostServices(nullptr);
}

HWND PanelFixture::OpenFrame() { return CDlgFrame::CreateFrameWnd(&kFrameMainClass, "Movara"); }

CMigrationDlg* PanelFixture::Panel() { return dynamic_cast<CMigrationDlg*>(CTesselDialog::TopMost()); }

void PanelFixture::ProcessEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Outside exec(), processEvents leaves deleteLater objects pending, so they are flushed
  // explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

size_t PanelFixture::OpenFrames() const { return static_cast<size_t>(host.area.subWindowList().size()); }

std::string PanelFixture::RunScript(const std::string& script) {
  std::vector<host::Step> steps;
  std::string error;
  EXPECT_TRUE(host::ParseScript(script, steps, error)) << error;
  std::ostringstream transcript, errors;
  host::TranscriptWriter writer(transcript);
  host::ScriptRunner runner(std::move(steps), "test.run", writer, errors);
  // The runner's prompter replaces the scripted one for the run only.
  ui::SetDefaultPrompter(&runner.Prompter());
  QObject guard;
  // A run that hangs ends after 30 seconds; guard cancels the timer when the function returns
  // earlier.
  QTimer::singleShot(30000, &guard, [] { QApplication::exit(99); });
  const bool quitOnClose = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  runner.Start({});
  QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(quitOnClose);
  ui::SetDefaultPrompter(&prompter);
  EXPECT_EQ(runner.ExitCode(), 0) << errors.str();
  ProcessEvents();
  return transcript.str();
}
