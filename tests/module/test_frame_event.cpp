// Event 3 on the installed plug-in: the module's window opens maximised in
// the host's document area, and the event answers false either way.

#include "platform/comm/Channel.h"
#include "platform/shell/ClientModule.h"
#include "platform/shell/ClientParam.h"
#include "platform/shell/VarnoDict.h"
#include "platform/ui/Prompt.h"
#include "tests/support/DemoBackend.h"
#include "tests/support/TestHost.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using namespace movara;

class FrameEvent : public testing::Test {
 protected:
  // The host must be complete, with channel and dictionary, before kEventTakeObjects makes the
  // module fetch its objects. Each test then starts with a module that already holds them.
  void SetUp() override {
    host.comm = &backend.Channel();
    host.dict = &dict;
    shell::SetHostServices(&host);
    ui::SetDefaultPrompter(&prompter);

    // RTLD_NOW resolves the symbols at load time, so a missing function fails here with dlerror's
    // text and not later in the middle of a test.
    handle = dlopen(MOVARA_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto getModule = reinterpret_cast<Client_GetModuleFunction>(dlsym(handle, shell::kGetModuleSymbol));
    ASSERT_NE(getModule, nullptr);
    module = getModule();
    Send(shell::kEventTakeObjects);
  }
  // The order matters. Closing the windows only schedules their deletion, and processEvents does
  // not carry out deferred deletes, so these are sent explicitly. The window objects must be gone
  // before dlclose unmaps the code of their destructors.
  void TearDown() override {
    host.area.closeAllSubWindows();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // TearDown also runs after a failed ASSERT in SetUp, when the handle may still be null.
    if (handle) dlclose(handle);
    ui::SetDefaultPrompter(nullptr);
    shell::SetHostServices(nullptr);
  }
  // The event number travels in the descriptor, not as an argument.
  bool Send(int32_t event) {
    module->nEvent = event;
    return module->pfnEvent(module);
  }

  test::DemoBackend backend{"0101"};
  CVARNODict dict{&backend.Channel()};
  ui::ScriptedPrompter prompter;
  test::TestHost host;
  void* handle = nullptr;
  Client_Module* module = nullptr;
};

TEST_F(FrameEvent, OpensTheModuleWindowMaximisedAndAnswersFalse) {
  // False is the expected answer although the window opens, so a caller cannot use it to detect a
  // failure.
  EXPECT_FALSE(Send(shell::kEventOpenFrame));
  ASSERT_EQ(host.area.subWindowList().size(), 1);
  QMdiSubWindow* frame = host.area.subWindowList()[0];
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_EQ(frame->windowTitle(), "Movara");
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(FrameEvent, AnswersFalseWhenNoWindowCameBack) {
  // Makes the host offer no document area, so the frame has nowhere to open.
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
