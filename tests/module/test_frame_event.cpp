// Event 3 on the installed plug-in: the module's window opens maximised in
// the host's document area, and the event answers false either way.

#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/shell/ClientModule.h"
#include "platform/shell/ClientParam.h"
#include "platform/shell/VarnoDict.h"
#include "platform/ui/Prompt.h"
#include "server/DemoData.h"
#include "server/Engine.h"
#include "server/Operators.h"
#include "tests/support/TestHost.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace movara;

class FrameEvent : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("movara-event3-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "firm.db").string();
    std::string error;
    ASSERT_TRUE(server::CreateDemoDatabase(path, 50, 1, error)) << error;
    ASSERT_TRUE(server::SetOperator(path, "op", "secret", "0101", error)) << error;
    engine = server::Engine::Open(path, {}, error);
    ASSERT_TRUE(engine) << error;
    comm = std::make_unique<CCustomFix>(std::make_unique<comm::InProcessTransport>(engine, "event-test"));
    ASSERT_TRUE(comm->Login("op", "secret"));
    dict = std::make_unique<CVARNODict>(comm.get());
    host.comm = comm.get();
    host.dict = dict.get();
    shell::SetHostServices(&host);
    ui::SetDefaultPrompter(&prompter);

    handle = dlopen(MOVARA_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto getModule = reinterpret_cast<Client_GetModuleFunction>(dlsym(handle, shell::kGetModuleSymbol));
    ASSERT_NE(getModule, nullptr);
    module = getModule();
    Send(shell::kEventTakeObjects);
  }
  void TearDown() override {
    host.area.closeAllSubWindows();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (handle) dlclose(handle);
    ui::SetDefaultPrompter(nullptr);
    shell::SetHostServices(nullptr);
    dict.reset();
    comm.reset();
    engine.reset();
    fs::remove_all(dir);
  }
  bool Send(int32_t event) {
    module->nEvent = event;
    return module->pfnEvent(module);
  }

  fs::path dir;
  std::shared_ptr<server::Engine> engine;
  std::unique_ptr<CCustomFix> comm;
  std::unique_ptr<CVARNODict> dict;
  ui::ScriptedPrompter prompter;
  test::TestHost host;
  void* handle = nullptr;
  Client_Module* module = nullptr;
};

TEST_F(FrameEvent, OpensTheModuleWindowMaximisedAndAnswersFalse) {
  EXPECT_FALSE(Send(shell::kEventOpenFrame));
  ASSERT_EQ(host.area.subWindowList().size(), 1);
  QMdiSubWindow* frame = host.area.subWindowList()[0];
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_EQ(frame->windowTitle(), "Movara");
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(FrameEvent, AnswersFalseWhenNoWindowCameBack) {
  host.withArea = false;
  EXPECT_FALSE(Send(shell::kEventOpenFrame));
  EXPECT_TRUE(host.area.subWindowList().empty());
}

TEST_F(FrameEvent, EachEventOpensAnotherFrame) {
  EXPECT_FALSE(Send(shell::kEventOpenFrame));
  EXPECT_FALSE(Send(shell::kEventOpenFrame));
  EXPECT_EQ(host.area.subWindowList().size(), 2);
}

}  // namespace
