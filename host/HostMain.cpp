// movara-host: the desktop shell. The operator logs in, the modules of the
// modules folder are loaded and get their events, and the main window
// offers their menu entries. Without a display it runs the installed demo
// script with movara-run instead.

#include "host/Application.h"
#include "host/BackendSession.h"
#include "host/CommandLine.h"
#include "host/HostPaths.h"
#include "host/HostShell.h"
#include "host/LoginDialog.h"
#include "host/OperatorSettings.h"
#include "host/TerminalPassword.h"
#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

using namespace movara::host;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "用法: movara-host [--backend 文件|postgresql://...|tcp://主机:端口|tls://主机:端口] [--ca 文件] [--operator 操作员]\n"
    "                  [--modules 目录]\n"
    "后台缺省为嵌入式数据库$XDG_DATA_HOME/movara/movara.db(~/.local/share/movara/movara.db)。\n"
    "postgresql://...是PostgreSQL数据库上的嵌入式引擎;其密码从环境变量MOVARA_PG_PASSWORD或libpq的密码文件读取,\n"
    "不能写在URI中。\n"
    "使用tls://时,后台的证书必须由--ca文件(PEM格式;不给--ca时用系统的CA)中的CA签发,并且载明该主机名。\n"
    "设置了MOVARA_PASSWORD并给出--operator时,不显示登录对话框。\n";

// An empty value counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// QT_QPA_PLATFORM counts even when empty: it selects Qt's platform plugin, and one such as
// "offscreen" needs no display.
bool HasDisplay() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM") != nullptr; }

// Replaces this process with movara-run on the installed demo script.
int RunDemoScript(const CommandLine& options, const std::string& backend) {
  const std::string script = DemoScriptPath().string();
  const std::string runner = RunnerPath().string();
  std::cerr << "movara-host: 没有显示器(DISPLAY和WAYLAND_DISPLAY均未设置),改用movara-run运行演示脚本" << script
            << "\n";
  if (options.operatorId.empty()) {
    std::cerr << "movara-host: 运行演示脚本需要--operator\n";
    return kExitUsage;
  }
  // movara-run gets the password through the environment, which execv passes on, so it does not
  // appear in the argument list. A value already set is left alone.
  if (!Set("MOVARA_PASSWORD")) {
    std::string password;
    if (!ReadPasswordFromTerminal("密码: ", password) || password.empty()) {
      std::cerr << "movara-host: 请在环境变量MOVARA_PASSWORD中给出操作员的密码\n";
      return kExitUsage;
    }
    setenv("MOVARA_PASSWORD", password.c_str(), 1);
  }
  // The first element becomes argv[0]. The backend is passed on even when it is the default, so
  // both programs work on the same database.
  std::vector<std::string> args = {runner, "--backend", backend, "--operator", options.operatorId};
  if (!options.caFile.empty()) args.insert(args.end(), {"--ca", options.caFile});
  if (!options.modulesDir.empty()) args.insert(args.end(), {"--modules", options.modulesDir});
  args.push_back(script);
  // execv needs an array of char pointers that ends with a null. The pointers refer to the strings
  // in `args`, so that vector must not change once they are taken.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(runner.c_str(), argv.data());
  // A successful execv does not return, so this line is reached only on failure, with errno still
  // holding the reason.
  std::cerr << "movara-host: 无法运行" << runner << "(" << std::strerror(errno) << ")\n";
  return kExitFailed;
}

// A backend text that does not parse ends the attempt before the session is touched; in either
// case `error` carries the reason to the login dialog or the preset login.
bool LogIn(BackendSession& session, const LoginRequest& request, const std::string& caFile, std::string& error) {
  BackendAddress address;
  return ParseBackend(request.backend, caFile, address, error) &&
         session.Open(address, request.operatorId, request.password, error);
}

// Asks for the password again once the back-end has ended the session.
bool AskPasswordAgain(const std::string& operatorId, const std::string& reason, std::string& password) {
  // getText sets ok to false when the operator cancels, and the caller must then ignore the
  // password, which is empty.
  bool ok = false;
  const QString text = QInputDialog::getText(
      nullptr, QStringLiteral("Movara - 登录"),
      QString::fromStdString(reason) + QStringLiteral("\n\n请输入操作员") + QString::fromStdString(operatorId) +
          QStringLiteral("的密码:"),
      QLineEdit::Password, QString(), &ok);
  password = text.toStdString();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error) || !options.positional.empty()) {
    // A failed parse has filled `error`. If it is empty, the parse succeeded and the surplus
    // positional arguments are the cause, so front() has an element to return.
    std::cerr << "movara-host: " << (error.empty() ? "多余的参数" + options.positional.front() : error)
              << "\n" << kUsage;
    return kExitUsage;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  const std::string backend = options.backend.empty() ? DefaultDatabasePath().string() : options.backend;
  // This must come before QApplication is constructed, because Qt ends the process when it cannot
  // connect to a display.
  if (!HasDisplay()) return RunDemoScript(options, backend);

  QApplication app(argc, argv);
  if (std::string warning; !PrepareApplication(app, warning)) std::cerr << "movara-host: " << warning << "\n";
  const char* password = std::getenv("MOVARA_PASSWORD");
  LoginRequest request{options.operatorId, password ? password : "", backend};
  BackendSession session("movara-host");
  const auto attempt = [&session, &options](const LoginRequest& login, std::string& reason) {
    return LogIn(session, login, options.caFile, reason);
  };
  // The dialog is skipped only when operator and password are both given and the login succeeds. A
  // failed preset login falls through to the dialog with its reason shown; without an attempt
  // `error` is still empty and no message appears.
  const bool preset = !request.operatorId.empty() && !request.password.empty();
  if (!preset || !attempt(request, error)) {
    // The dialog runs the same `attempt`, so once it is accepted the session is already open.
    // Leaving it is a normal exit with status 0.
    LoginDialog dialog(request, attempt);
    if (!error.empty()) dialog.ShowError(QString::fromStdString(error));
    if (dialog.exec() != QDialog::Accepted) return 0;
  }
  // The request is not used for logging in again; a later password comes from the prompt installed
  // next.
  request.password.clear();
  session.SetPasswordPrompt([&session](const std::string& reason, bool, std::string& password) {
    return AskPasswordAgain(session.OperatorId(), reason, password);
  });

  // Locals are destroyed in reverse order, so the shell goes first, while the session, prompter
  // and settings it refers to still exist. Keep it declared after them.
  movara::ui::QtPrompter prompter;
  OperatorSettings settings(DefaultSettingsFile(), session.OperatorId());
  HostShell shell(session, prompter, &settings);
  std::vector<std::string> warnings;
  const bool started =
      shell.Start(options.modulesDir.empty() ? DefaultModulesDir() : std::filesystem::path(options.modulesDir), warnings, error);
  // Skipped files are reported whether or not the start succeeded, since they may explain why no
  // module was loaded.
  for (const std::string& warning : warnings) std::cerr << "movara-host: " << warning << "\n";
  if (!started) {
    std::cerr << "movara-host: " << error << "\n";
    QMessageBox::critical(nullptr, QStringLiteral("Movara"), QString::fromStdString(error));
    return kExitFailed;
  }
  shell.Window().show();
  return app.exec();
}
