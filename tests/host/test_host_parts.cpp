// The host's parts without a screen: its command line, back-end addresses,
// module loading from a folder, the services modules call and the events
// it sends, with the real module where it matters.

#include "host/BackendSession.h"
#include "host/CommandLine.h"
#include "host/Events.h"
#include "host/HostServicesImpl.h"
#include "host/ModuleLoader.h"
#include "host/OperatorSettings.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace movara::host;

TEST(CommandLine, TakesTheOptionsInBothFormsAndKeepsThePositionalOnes) {
  const char* argv[] = {"movara-run", "--backend", "tcp://127.0.0.1:7460", "--operator=op1",
                        "demo.run",   "--modules", "build/module",          "--settings"};
  CommandLine options;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(8, argv, options, error)) << error;
  EXPECT_TRUE(options.settings);
  EXPECT_EQ(options.backend, "tcp://127.0.0.1:7460");
  EXPECT_EQ(options.operatorId, "op1");
  EXPECT_EQ(options.modulesDir, "build/module");
  EXPECT_EQ(options.positional, std::vector<std::string>{"demo.run"});
  EXPECT_FALSE(options.help);
}

TEST(CommandLine, RefusesUnknownOptionsAndMissingValues) {
  const struct {
    std::vector<const char*> args;
    const char* reason;
  } cases[] = {
      {{"movara-run", "--password", "x"}, "未知的选项--password"},
      {{"movara-run", "--db=firm.db"}, "未知的选项--db"},
      {{"movara-run", "--operator"}, "--operator需要一个值"},
  };
  for (const auto& c : cases) {
    CommandLine options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(static_cast<int>(c.args.size()), c.args.data(), options, error)) << c.reason;
    EXPECT_EQ(error, c.reason);
  }
}

TEST(Backend, ParsesFilesAndServerAddresses) {
  const struct {
    const char* text;
    BackendAddress::Kind kind;
    const char* where;  // path or host
    int port;
  } cases[] = {
      {"out/movara-demo.db", BackendAddress::Kind::File, "out/movara-demo.db", 0},
      {"postgresql:///firm?host=/run/pg", BackendAddress::Kind::Postgres, "postgresql:///firm?host=/run/pg", 0},
      {"postgres://db.local:5432/firm", BackendAddress::Kind::Postgres, "postgres://db.local:5432/firm", 0},
      {"tcp://127.0.0.1:7460", BackendAddress::Kind::Tcp, "127.0.0.1", 7460},
      {"tcp://backend.local:1", BackendAddress::Kind::Tcp, "backend.local", 1},
      {"tcp://[::1]:65535", BackendAddress::Kind::Tcp, "::1", 65535},
      {"tls://backend.local:7460", BackendAddress::Kind::Tls, "backend.local", 7460},
      {"tls://[::1]:7460", BackendAddress::Kind::Tls, "::1", 7460},
  };
  for (const auto& c : cases) {
    BackendAddress address;
    std::string error;
    ASSERT_TRUE(ParseBackend(c.text, address, error)) << c.text << ": " << error;
    EXPECT_EQ(address.kind, c.kind) << c.text;
    const bool embedded = address.kind == BackendAddress::Kind::File || address.kind == BackendAddress::Kind::Postgres;
    EXPECT_EQ(embedded ? address.path : address.host, c.where) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(DescribeBackend(address), c.text);
  }
  for (const char* bad : {"", "tcp://", "tcp://host", "tcp://:7460", "tcp://host:0", "tcp://host:65536",
                          "tcp://host:74x", "tcp://[::1]7460", "tcp://[::1", "tls://", "tls://host"}) {
    BackendAddress address;
    std::string error;
    EXPECT_FALSE(ParseBackend(bad, address, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Backend, ACaFileGoesWithATlsAddressOnly) {
  BackendAddress address;
  std::string error;
  ASSERT_TRUE(ParseBackend("tls://backend.local:7460", "ca.pem", address, error)) << error;
  EXPECT_EQ(address.caFile, "ca.pem");
  for (const char* other : {"tcp://backend.local:7460", "movara.db", "postgresql:///firm"}) {
    EXPECT_FALSE(ParseBackend(other, "ca.pem", address, error)) << other;
    EXPECT_EQ(error, "--ca只能用于tls://后台");
  }
}

TEST(Backend, AMissingDatabaseFileIsNamedAndNeverCreated) {
  const fs::path missing = fs::temp_directory_path() / ("movara-missing-" + std::to_string(::getpid()) + ".db");
  BackendAddress address;
  std::string error;
  ASSERT_TRUE(ParseBackend(missing.string(), address, error));
  BackendSession session("host-test");
  EXPECT_FALSE(session.Open(address, "op", "secret", error));
  EXPECT_EQ(error.find("数据库文件" + missing.string() + "不存在"), 0u) << error;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(session.Channel(), nullptr);
}

TEST(Backend, APostgresqlUriWithAPasswordIsRefusedBeforeAnyConnection) {
  BackendAddress address;
  std::string error;
  ASSERT_TRUE(ParseBackend("postgresql://op:secret@127.0.0.1:1/firm", address, error)) << error;
  BackendSession session("host-test");
  EXPECT_FALSE(session.Open(address, "op", "secret", error));
  EXPECT_EQ(error.find("无法打开PostgreSQL数据库("), 0u) << error;
  EXPECT_NE(error.find("MOVARA_PG_PASSWORD"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is repeated: " << error;
  EXPECT_EQ(session.Channel(), nullptr);
}

// What the operator reads when the back-end is not running: Chinese, the
// system's reason in brackets.
TEST(Backend, ALoginToABackEndThatIsNotRunningSaysSoInChinese) {
  // A port just free: bound, then closed again, so nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  ::close(probe);
  const uint16_t port = ntohs(bound.sin_port);
  BackendAddress address;
  std::string error;
  ASSERT_TRUE(ParseBackend("tcp://127.0.0.1:" + std::to_string(port), address, error)) << error;
  BackendSession session("host-test");
  EXPECT_FALSE(session.Open(address, "op", "secret", error));
  EXPECT_EQ(error, "无法登录后台: 无法连接后台127.0.0.1:" + std::to_string(port) + "(Connection refused)");
}

// Each operator's choices are his own, kept in the settings file under the
// XDG config folder and there again when the file is opened anew.
TEST(OperatorSettings, KeepEachOperatorsChoicesInTheSettingsFile) {
  const fs::path dir = fs::temp_directory_path() / ("movara-settings-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / "movara" / "movara.conf";
  {
    OperatorSettings op1(file, "op1");
    OperatorSettings intruder(file, "op1/dialog-9000");  // no way into op1's group
    op1.Save("dialog-9000/control-9011", "JSYH");
    op1.Save("dialog-9000/control-9027", "券商01");
    intruder.Save("control-9011", "ZSYH");
    op1.Sync();
    intruder.Sync();
  }
  EXPECT_TRUE(fs::exists(file));
  const OperatorSettings again(file, "op1");
  EXPECT_EQ(again.Load("dialog-9000/control-9011"), "JSYH");
  EXPECT_EQ(again.Load("dialog-9000/control-9027"), "券商01");
  EXPECT_EQ(again.Load("dialog-9000/control-9019"), std::nullopt);
  EXPECT_EQ(OperatorSettings(file, "op2").Load("dialog-9000/control-9011"), std::nullopt);
  EXPECT_EQ(OperatorSettings(file, "op1/dialog-9000").Load("control-9011"), "ZSYH");
  fs::remove_all(dir);

  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(DefaultSettingsFile(), fs::path("/srv/config/movara/movara.conf"));
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  setenv("HOME", "/home/clerk", 1);
  EXPECT_EQ(DefaultSettingsFile(), fs::path("/home/clerk/.config/movara/movara.conf"));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", home.c_str(), 1);
}

class ModuleFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("movara-modules-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name) << bytes; }
  fs::path dir;
};

TEST_F(ModuleFolder, AFolderWithoutModulesIsRefused) {
  Write("libbroken.so", "not an ELF file");
  Write("README.txt", "modules go here");
  ModuleLoader loader;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(loader.LoadFolder(dir, warnings, error));
  EXPECT_EQ(error, "在" + dir.string() + "中没有找到客户端模块");
  ASSERT_EQ(warnings.size(), 1u) << "only lib*.so files are tried";
  EXPECT_NE(warnings[0].find("libbroken.so"), std::string::npos) << warnings[0];

  EXPECT_FALSE(loader.LoadFolder(dir / "none", warnings, error));
  EXPECT_NE(error.find("无法读取模块目录"), std::string::npos) << error;
}

TEST_F(ModuleFolder, LoadsTheModuleAndItRegistersItsMenuAtTheStartEvents) {
  fs::copy_file(MOVARA_MODULE_FILE, dir / "libmovara.so");
  Write("libbroken.so", "not an ELF file");
  HostServicesImpl services(nullptr, nullptr, "op");
  movara::shell::SetHostServices(&services);
  {
    ModuleLoader loader;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(loader.LoadFolder(dir, warnings, error)) << error;
    ASSERT_EQ(loader.Modules().size(), 1u);
    EXPECT_EQ(warnings.size(), 1u);
    Client_Module& module = *loader.Modules()[0].descriptor;
    StartModule(module);
    EXPECT_EQ(module.nEvent, movara::shell::kEventRegisterMenu) << "the last event sent";
    EXPECT_EQ(module.nParams[2], 0);
    ASSERT_EQ(services.Menus().size(), 2u) << "the panel and the migration progress";
    EXPECT_EQ(services.Menus()[0].module, &module);
    EXPECT_EQ(services.Menus()[0].entry.menuId, 31031);
    EXPECT_EQ(services.Menus()[0].entry.text, "Movara");
    EXPECT_EQ(services.Menus()[1].module, &module);
    EXPECT_EQ(services.Menus()[1].entry.menuId, 31032);
    EXPECT_EQ(movara::GbkToUtf8(services.Menus()[1].entry.text), "迁移进度");
    EXPECT_EQ(movara::GbkToUtf8(module.pszGroup), "三方存管");
    EXPECT_EQ(services.MenuNumber(&module), 31031);

    // A non-zero word at event 7 announces nothing; registering again
    // replaces the entry.
    HostServicesImpl second(nullptr, nullptr, "op");
    movara::shell::SetHostServices(&second);
    EXPECT_TRUE(SendEvent(module, movara::shell::kEventMenuNumber, 1));
    EXPECT_EQ(second.MenuNumber(&module), 0);
    SendEvent(module, movara::shell::kEventRegisterMenu);
    SendEvent(module, movara::shell::kEventRegisterMenu);
    EXPECT_EQ(second.Menus().size(), 2u);
  }
  movara::shell::SetHostServices(nullptr);
}

TEST(HostServices, HandsOutItsObjectsByPointerType) {
  int channel = 0, dictionary = 0;
  HostServicesImpl services(reinterpret_cast<CCustomFix*>(&channel), reinterpret_cast<CVARNODict*>(&dictionary),
                            "op1");
  EXPECT_EQ(services.GetParam(nullptr, 3), &channel);
  EXPECT_EQ(services.GetParam(nullptr, 4), &dictionary);
  auto* who = static_cast<HostOperator*>(services.GetParam(nullptr, 1));
  ASSERT_NE(who, nullptr);
  EXPECT_EQ(who->id, "op1");
  EXPECT_NE(services.GetParam(nullptr, 2), nullptr);
  EXPECT_EQ(services.GetParam(nullptr, 5), nullptr);
  EXPECT_FALSE(services.AddParam(nullptr, 31031, 4)) << "only menu numbers are taken";
  EXPECT_EQ(services.FrameArea(), nullptr);
}

TEST(Events, AModuleWithoutCallbackGetsNothing) {
  Client_Module module{};
  EXPECT_FALSE(SendEvent(module, movara::shell::kEventOpenFrame));
  EXPECT_EQ(module.nEvent, 0);
}

}  // namespace
