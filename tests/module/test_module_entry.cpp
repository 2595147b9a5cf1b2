// A small host loads the installed plug-in and drives its events.

#include "platform/shell/ClientModule.h"
#include "platform/shell/ClientParam.h"
#include "platform/shell/Extension.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace movara::shell;

// Stands in for the host and records what the module asks for, hands over and registers, so the
// tests can check both the calls and their order.
class RecordingHost : public HostServices {
 public:
  void* GetParam(Client_Module*, int type) override {
    requestedTypes.push_back(type);
    // Each type gets its own address, and each generation another set: type 3 gives objects[0][3]
    // at first and objects[1][3] once generation is 1. The remainders keep a non-negative index
    // inside the array.
    return &objects[generation % 2][type % 8];
  }
  bool AddParam(Client_Module*, long value, int type) override {
    added.emplace_back(value, type);
    return true;
  }
  bool RegisterMenu(Client_Module*, const MenuRegistration& entry) override {
    menus.push_back(entry);
    return true;
  }
  void* ObjectOf(int type) { return &objects[generation % 2][type % 8]; }

  int generation = 0;
  int objects[2][8] = {};
  std::vector<int> requestedTypes;
  std::vector<std::pair<long, int>> added;
  std::vector<MenuRegistration> menus;
};

class ModuleEntry : public testing::Test {
 protected:
  // The host is in place before the library loads, so calls made while loading would be recorded
  // as well.
  void SetUp() override {
    SetHostServices(&host);
    handle = dlopen(MOVARA_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto getModule = reinterpret_cast<Client_GetModuleFunction>(dlsym(handle, kGetModuleSymbol));
    ASSERT_NE(getModule, nullptr) << dlerror();
    module = getModule();
    ASSERT_NE(module, nullptr);
    // The tests change the descriptor in place and the module reads it there, which works only if
    // there is a single one.
    EXPECT_EQ(getModule(), module) << "every call hands out the same descriptor";
  }
  void TearDown() override {
    if (handle) dlclose(handle);
    SetHostServices(nullptr);
  }
  bool Send(int32_t event) {
    module->nEvent = event;
    return module->pfnEvent(module);
  }
  // Adds up the three records, so a zero shows that the module did not ask for an object, hand
  // over a value or register a menu.
  size_t HostCalls() const { return host.requestedTypes.size() + host.added.size() + host.menus.size(); }

  RecordingHost host;
  void* handle = nullptr;
  Client_Module* module = nullptr;
};

TEST_F(ModuleEntry, DescriptorHoldsTheModulesFixedValues) {
  EXPECT_EQ(module->nVersion, 100);
  EXPECT_STREQ(module->pszGroup, movara::Utf8ToGbk("三方存管").c_str());
  EXPECT_STREQ(module->pszTitle, "Movara");
  // Compares the pointers, not the characters: an equal text stored elsewhere would fail.
  EXPECT_EQ(module->pszMenuTitle, module->pszTitle) << "same text, same storage";
  EXPECT_NE(module->pszVendor, nullptr);
  // The pattern wants one space and no padding before the day. The compiler's __DATE__ pads days 1
  // to 9 with a second space, so that raw form would not match on those days.
  EXPECT_TRUE(std::regex_match(module->pszBuildDate, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                                "[1-9][0-9]? [0-9]{4}")))
      << module->pszBuildDate;
  // Holds because nothing has been sent yet; Send leaves its event number in the descriptor.
  EXPECT_EQ(module->nEvent, 0);
  for (int32_t word : module->nParams) EXPECT_EQ(word, 0);
  for (int32_t word : module->nReserved) EXPECT_EQ(word, 0);
  ASSERT_NE(module->pfnInit, nullptr);
  ASSERT_NE(module->pfnExit, nullptr);
  EXPECT_NE(module->pfnInit(module), 0);
  EXPECT_NE(module->pfnExit(module), 0);
  EXPECT_EQ(HostCalls(), 0u);
}

TEST_F(ModuleEntry, TakeObjectsAsksForTheFourPointerTypesInOrderEachTime) {
  EXPECT_TRUE(Send(kEventTakeObjects));
  // From here on the host hands out other addresses. The module has to ask for the four types
  // again instead of keeping what it got the first time, hence eight entries.
  host.generation = 1;
  EXPECT_TRUE(Send(kEventTakeObjects));
  EXPECT_EQ(host.requestedTypes, (std::vector<int>{3, 1, 2, 4, 3, 1, 2, 4}));
}

TEST_F(ModuleEntry, MenuNumberIsHandedOverOnlyWhenTheWordIsZero) {
  // Any value other than zero counts as a number already given: the event still answers true, but
  // the host is not called. Setting it back to 0 brings exactly one AddParam.
  module->nParams[2] = 5;
  EXPECT_TRUE(Send(kEventMenuNumber));
  EXPECT_TRUE(host.added.empty());
  module->nParams[2] = 0;
  EXPECT_TRUE(Send(kEventMenuNumber));
  ASSERT_EQ(host.added.size(), 1u);
  EXPECT_EQ(host.added[0], (std::pair<long, int>{31031, kParamMenuNumber}));
}

TEST_F(ModuleEntry, RegisterMenuPassesNumberTitleAndTheSixIntegers) {
  EXPECT_TRUE(Send(kEventRegisterMenu));
  ASSERT_EQ(host.menus.size(), 2u) << "the panel's entry, then the migration progress window's";
  EXPECT_EQ(host.menus[0].menuId, 31031);
  EXPECT_EQ(host.menus[0].text, "Movara");
  EXPECT_EQ(host.menus[1].menuId, 31032);
  EXPECT_EQ(host.menus[1].text, movara::Utf8ToGbk("迁移进度"));
  for (const MenuRegistration& entry : host.menus) {
    // Both entries carry the same six integers; only number and title differ.
    EXPECT_EQ(std::vector<int>(std::begin(entry.args), std::end(entry.args)), (std::vector<int>{3, 1, 1, 0, 0, 0}));
  }
}

TEST_F(ModuleEntry, UnlistedEventsDoNothingAndAnswerTrue) {
  // The numbers 3, 4, 7 and 11 are left out of the list, while 100 and -1 probe values far outside
  // it.
  for (int32_t event : {0, 1, 2, 5, 6, 8, 9, 10, 12, 13, 100, -1}) {
    EXPECT_TRUE(Send(event)) << "event " << event;
  }
  EXPECT_EQ(HostCalls(), 0u);
}

TEST_F(ModuleEntry, EventsWithoutAHostAreHarmless) {
  // Takes away the host that SetUp installed. The recording object still exists, so the zero below
  // shows that the module did not go on using a pointer from before.
  SetHostServices(nullptr);
  for (int32_t event : {kEventTakeObjects, kEventMenuNumber, kEventRegisterMenu}) EXPECT_TRUE(Send(event));
  EXPECT_EQ(HostCalls(), 0u);
}

// A plain TEST without the fixture, because SetUp would have loaded the library already. The first
// check also depends on earlier tests having closed their handles, as a library still loaded would
// still be registered.
TEST(ModuleLibrary, LoadingJoinsTheFrameworkAndUnloadingLeavesIt) {
  ASSERT_FALSE(IsExtensionRegistered("Movara"));
  void* handle = dlopen(MOVARA_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_TRUE(IsExtensionRegistered("Movara"));
  ASSERT_EQ(dlclose(handle), 0);
  EXPECT_FALSE(IsExtensionRegistered("Movara"));
}

}  // namespace
