// movara-run: the host without a screen. Logs in, loads the modules, opens
// the first module's window on Qt's offscreen platform and carries out an
// operator script; the transcript goes to standard output (host/README.md).

#include "host/CommandLine.h"
#include "host/HostPaths.h"
#include "host/HostShell.h"
#include "host/Script.h"
#include "host/ScriptRunner.h"
#include "host/Session.h"
#include "host/Transcript.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

namespace {

using namespace movara::host;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: movara-run --backend FILE|tcp://HOST:PORT|tls://HOST:PORT [--ca FILE] --operator ID [--modules DIR]\n"
    "                  [--screenshot PNG] SCRIPT\n"
    "The operator's password is read from MOVARA_PASSWORD; it logs in again with it when\n"
    "the back-end ends the session.\n";

int Usage(const std::string& problem) {
  std::cerr << "movara-run: " << problem << "\n" << kUsage;
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) return Usage(error);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.backend.empty()) return Usage("--backend is missing");
  if (options.operatorId.empty()) return Usage("--operator is missing");
  if (options.positional.size() != 1) return Usage("give exactly one script");
  const char* password = std::getenv("MOVARA_PASSWORD");
  if (password == nullptr || *password == '\0') return Usage("MOVARA_PASSWORD is not set");

  BackendAddress backend;
  if (!ParseBackend(options.backend, options.caFile, backend, error)) return Usage(error);
  const std::string scriptName = options.positional.front();
  std::vector<Step> steps;
  if (!LoadScript(scriptName, steps, error)) {
    std::cerr << "movara-run: " << scriptName << ": " << error << "\n";
    return kExitUsage;
  }

  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  Session session("movara-run");
  if (!session.Open(backend, options.operatorId, password, error)) {
    std::cerr << "movara-run: " << error << "\n";
    return kExitFailed;
  }
  session.SetPasswordPrompt([password](const std::string& reason, bool retry, std::string& again) {
    if (retry) return false;  // MOVARA_PASSWORD no longer logs in
    std::cerr << "movara-run: " << reason << "; logging in again\n";
    again = password;
    return true;
  });
  TranscriptWriter transcript(std::cout);
  ScriptRunner runner(std::move(steps), scriptName, transcript, std::cerr);
  HostShell shell(session, runner.Prompter());
  std::vector<std::string> warnings;
  const bool started =
      shell.Start(options.modulesDir.empty() ? DefaultModulesDir() : std::filesystem::path(options.modulesDir), warnings, error);
  for (const std::string& warning : warnings) std::cerr << "movara-run: " << warning << "\n";
  if (!started) {
    std::cerr << "movara-run: " << error << "\n";
    return kExitFailed;
  }
  if (runner.Finished()) return runner.ExitCode();  // a module prompted unasked while it started
  if (shell.Menus().empty()) {
    std::cerr << "movara-run: no module registered a menu entry\n";
    return kExitFailed;
  }
  shell.Window().show();

  const RegisteredMenu entry = shell.Menus().front();
  runner.Start([&shell, entry] { shell.OpenEntry(entry); });
  app.exec();
  if (!runner.Finished()) {
    std::cerr << "movara-run: the run ended before the script did\n";
    return kExitFailed;
  }
  if (!options.screenshot.empty() && !shell.Window().grab().save(QString::fromStdString(options.screenshot), "PNG")) {
    std::cerr << "movara-run: cannot write the screenshot " << options.screenshot << "\n";
    return kExitFailed;
  }
  return runner.ExitCode();
}
