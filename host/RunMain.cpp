// movara-run: the host without a screen. Logs in, loads the modules, opens
// the first module's window on Qt's offscreen platform and carries out an
// operator script; the transcript goes to standard output (host/README.md).

#include "host/Application.h"
#include "host/BackendSession.h"
#include "host/CommandLine.h"
#include "host/HostPaths.h"
#include "host/HostShell.h"
#include "host/OperatorSettings.h"
#include "host/Script.h"
#include "host/ScriptRunner.h"
#include "host/Transcript.h"
#include "platform/text/Gbk.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

using namespace movara::host;
using movara::GbkToUtf8;

constexpr int kExitFailed = 1;
// Bad arguments, a missing password and a script that does not parse end with 2, before any login;
// what main finds failing later ends with 1.
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "用法: movara-run --backend 文件|postgresql://...|tcp://主机:端口|tls://主机:端口 [--ca 文件] --operator 操作员\n"
    "                 [--modules 目录] [--screenshot PNG文件] [--settings] 脚本\n"
    "postgresql://...是PostgreSQL数据库上的嵌入式引擎;其密码从环境变量MOVARA_PG_PASSWORD或libpq的密码文件读取,\n"
    "不能写在URI中。\n"
    "操作员的密码从环境变量MOVARA_PASSWORD读取;后台结束会话时,用它重新登录。\n"
    "--settings: 从操作员的设置(与movara-host相同)取上次的选择,并保存新的选择;不给时脚本每次运行都一样。\n";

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
  if (options.backend.empty()) return Usage("缺少--backend");
  if (options.operatorId.empty()) return Usage("缺少--operator");
  if (options.positional.size() != 1) return Usage("必须给出一个脚本,且只能一个");
  const char* password = std::getenv("MOVARA_PASSWORD");
  if (password == nullptr || *password == '\0') return Usage("没有设置MOVARA_PASSWORD");

  BackendAddress backend;
  if (!ParseBackend(options.backend, options.caFile, backend, error)) return Usage(error);
  const std::string scriptName = options.positional.front();
  std::vector<Step> steps;
  // The script is parsed in full before the session opens, so a typing error in its last line
  // costs no login and no half-finished run.
  if (!LoadScript(scriptName, steps, error)) {
    std::cerr << "movara-run: " << scriptName << ": " << error << "\n";
    return kExitUsage;
  }

  // QApplication picks its platform plugin while it is constructed, so the variable has to be set
  // first; a value already in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // A script may close the last window and still have steps left, so the loop is ended by the
  // runner's call of exit instead.
  app.setQuitOnLastWindowClosed(false);
  if (std::string warning; !PrepareApplication(app, warning)) std::cerr << "movara-run: " << warning << "\n";

  BackendSession session("movara-run");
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
  // A script repeats exactly unless asked to start from the operator's choices.
  std::optional<OperatorSettings> settings;
  if (options.settings) settings.emplace(DefaultSettingsFile(), options.operatorId);
  // The shell is built on the session, the runner's prompter and the settings; being declared
  // after them, it is destroyed before them.
  HostShell shell(session, runner.Prompter(), settings ? &*settings : nullptr);
  std::vector<std::string> warnings;
  const bool started =
      shell.Start(options.modulesDir.empty() ? DefaultModulesDir() : std::filesystem::path(options.modulesDir), warnings, error);
  for (const std::string& warning : warnings) std::cerr << "movara-run: " << warning << "\n";
  if (!started) {
    std::cerr << "movara-run: " << error << "\n";
    return kExitFailed;
  }
  // A failure before app.exec() cannot stop a loop that is not running yet: its exit call has no
  // effect, and later ticks return at once. Without this check the program would wait in exec()
  // with nothing left to end it.
  if (runner.Finished()) return runner.ExitCode();  // a module prompted unasked while it started
  if (shell.Menus().empty()) {
    std::cerr << "movara-run: 没有模块登记菜单项\n";
    return kExitFailed;
  }
  shell.Window().show();

  const RegisteredMenu entry = shell.Menus().front();
  // Script text is UTF-8 and the registered text GBK, so the entry's text is converted before
  // comparing. If two entries share a text, the first in Menus() is opened.
  runner.SetMenuOpener([&shell](const std::string& text, std::string& error) {
    for (const RegisteredMenu& menu : shell.Menus()) {
      if (GbkToUtf8(menu.entry.text) != text) continue;
      shell.OpenEntry(menu);
      return true;
    }
    error = "no menu entry is called \"" + text + "\"";
    return false;
  });
  // Start returns before the entry opens: it queues the script's leading answers and schedules the
  // first tick, which fires once exec() runs.
  runner.Start([&shell, entry] { shell.OpenEntry(entry); });
  app.exec();
  // The loop can also end by an exit call that is not the runner's; a script still under way then
  // makes the run a failure.
  if (!runner.Finished()) {
    std::cerr << "movara-run: 脚本尚未执行完,运行就结束了\n";
    return kExitFailed;
  }
  // The picture is taken whatever exit code the runner holds, and one that cannot be saved
  // replaces that code with kExitFailed.
  if (!options.screenshot.empty() && !shell.Window().grab().save(QString::fromStdString(options.screenshot), "PNG")) {
    std::cerr << "movara-run: 无法写入截图" << options.screenshot << "\n";
    return kExitFailed;
  }
  return runner.ExitCode();
}
