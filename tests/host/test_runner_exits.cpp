// movara-run as a program: every way it refuses to run ends with a clear
// message on standard error, a non-zero exit and nothing on standard
// output.

#include "host/OperatorSettings.h"
#include "server/demo/DemoData.h"
#include "server/Operators.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Exit {
  int code = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "text" of the dump of control `id` in a transcript.
std::string DumpedText(const std::string& transcript, int id) {
  const size_t line = transcript.find("\"control\":" + std::to_string(id) + ",");
  if (line == std::string::npos) return "<not dumped>";
  const size_t text = transcript.find("\"text\":\"", line) + 8;
  return transcript.substr(text, transcript.find('"', text) - text);
}

class RunnerProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("movara-run-exits-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "no-modules");
    std::string error;
    ASSERT_TRUE(movara::server::CreateDemoDatabase((dir / "firm.db").string(), 20, 1, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator((dir / "firm.db").string(), "op", "secret", "0101", error)) << error;
    std::ofstream(dir / "good.run") << "answer ok\ndump 9011\n";
    std::ofstream(dir / "bad.run") << "dump 9011\npress 9018\n";
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // Runs movara-run with `args`; MOVARA_PASSWORD is `password` (unset when null).
  static Exit Run(const std::vector<std::string>& args, const char* password) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.string()};
    if (password) env.push_back(std::string("MOVARA_PASSWORD=") + password);
    std::vector<std::string> argv = {MOVARA_RUN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argp, envp;
    for (std::string& arg : argv) argp.push_back(arg.data());
    for (std::string& var : env) envp.push_back(var.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    Exit exit;
    const int spawned = posix_spawn(&pid, argp[0], &files, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(spawned, 0) << "cannot start " << argp[0];
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) exit.code = WEXITSTATUS(status);
    exit.out = ReadFile(dir / "out");
    exit.err = ReadFile(dir / "err");
    return exit;
  }

  static fs::path dir;
};
fs::path RunnerProgram::dir;

TEST_F(RunnerProgram, RefusesToRunWithAClearReason) {
  const std::string db = (dir / "firm.db").string();
  const std::string modules = (dir / "no-modules").string();
  const std::string good = (dir / "good.run").string();
  const struct {
    std::vector<std::string> args;
    const char* password;
    int code;
    std::string message;
  } cases[] = {
      {{"--backend", db, "--operator", "op", good}, nullptr, 2, "没有设置MOVARA_PASSWORD"},
      {{"--backend", db, good}, "secret", 2, "缺少--operator"},
      {{"--backend", db, "--operator", "op"}, "secret", 2, "必须给出一个脚本"},
      {{"--backend", db, "--operator", "op", "--password", "secret", good}, "secret", 2, "未知的选项--password"},
      {{"--backend", db, "--operator", "op", (dir / "bad.run").string()}, "secret", 2,
       (dir / "bad.run").string() + ": line 2: unknown step \"press\""},
      {{"--backend", db, "--operator", "op", (dir / "none.run").string()}, "secret", 2, "cannot open the script"},
      {{"--backend", db, "--operator", "op", modules}, "secret", 2, "cannot read the script " + modules},
      {{"--backend", (dir / "none.db").string(), "--operator", "op", good}, "secret", 1, "none.db不存在"},
      {{"--backend", "tcp://127.0.0.1:x", "--operator", "op", good}, "secret", 2, "服务器端口"},
      {{"--backend", db, "--operator", "op", "--modules", modules, good}, "wrong", 1, "无法登录后台: 操作员或密码错误"},
      {{"--backend", db, "--operator", "op", "--modules", modules, good}, "secret", 1,
       "在" + modules + "中没有找到客户端模块"},
  };
  for (const auto& c : cases) {
    const Exit exit = Run(c.args, c.password);
    EXPECT_EQ(exit.code, c.code) << c.message << "\n" << exit.err;
    EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
    EXPECT_EQ(exit.out, "") << c.message;
  }
}

// The operator's remembered choices reach a script only with --settings;
// without it a script starts from the panel as it opens, whatever is
// stored.
TEST_F(RunnerProgram, ReadsTheOperatorsChoicesOnlyWithSettings) {
  const fs::path modules = dir / "modules";
  fs::create_directories(modules);
  fs::copy_file(MOVARA_MODULE_FILE, modules / "libmovara.so", fs::copy_options::overwrite_existing);
  {
    // Where movara-run looks with HOME set and XDG_CONFIG_HOME not.
    movara::host::OperatorSettings stored(dir / ".config" / "movara" / "movara.conf", "op");
    stored.Save("dialog-9000/control-9011", "JSYH");
    stored.Save("dialog-9000/control-9027", "12345678");
  }
  std::ofstream(dir / "choices.run") << "dump 9011\ndump 9027\n";
  const std::vector<std::string> args = {"--backend", (dir / "firm.db").string(), "--operator", "op", "--modules",
                                         modules.string(), (dir / "choices.run").string()};
  const Exit plain = Run(args, "secret");
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(DumpedText(plain.out, 9011), "中国工商银行");
  EXPECT_EQ(DumpedText(plain.out, 9027), "");

  std::vector<std::string> withSettings = args;
  withSettings.insert(withSettings.begin(), "--settings");
  const Exit remembered = Run(withSettings, "secret");
  EXPECT_EQ(remembered.code, 0) << remembered.err;
  EXPECT_EQ(DumpedText(remembered.out, 9011), "中国建设银行");
  EXPECT_EQ(DumpedText(remembered.out, 9027), "12345678");
}

}  // namespace
