// Frames of the host's document area: made from their runtime class,
// refused without a frame class or a document area, destroyed with their
// object when OnCreate refuses, deleting themselves with their window, and
// keeping their child dialog fitted to the client area.

#include "platform/shell/ClientParam.h"
#include "platform/shell/DlgFrame.h"
#include "platform/shell/Extension.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace movara;

// The number 7400 ties three places together: this template, its entry in the fixture's templates,
// and the panel member of TestFrame with its Create call.
const char kPanelTemplate[] =
    "dialog 7400 200 120 font \"宋体\" 10 style child\n"
    "button 9018 \"查询\" 5 5 50 14 tabstop\n";

// Counts for one test: SetUp sets them to zero, and TearDown compares created with deleted, so a
// frame that is leaked or deleted twice fails whichever test caused it.
struct FrameLog {
  int created = 0;
  int deleted = 0;
  int onCreate = 0;
};
FrameLog g_log;
int g_onCreateResult = 0;
bool g_withPanel = false;
class TestFrame;
// CreateFrameWnd hands back the window, not the frame object, so the tests reach the object
// through this pointer. It is null once that frame is deleted.
TestFrame* g_lastFrame = nullptr;

class TestFrame : public CDlgFrame {
 public:
  TestFrame() {
    ++g_log.created;
    g_lastFrame = this;
  }
  ~TestFrame() override {
    ++g_log.deleted;
    // The test for this frame keeps the pointer to a newer frame when an older one is deleted
    // later.
    if (g_lastFrame == this) g_lastFrame = nullptr;
  }
  int OnCreate(CREATESTRUCT* create) override {
    ++g_log.onCreate;
    // The base class goes first and its refusal is passed on. The panel needs the frame's window
    // as its parent, so it is created only after that, and before the result a test has chosen is
    // returned.
    if (CDlgFrame::OnCreate(create) == -1) return -1;
    if (g_withPanel) panel.Create(7400, GetSafeHwnd());
    return g_onCreateResult;
  }
  CTesselDialog panel{7400};
};

class DerivedFrame : public TestFrame {};

const shell::RuntimeClass kTestFrameClass = shell::FrameClass<TestFrame>("CTestFrame");
// The base class is given by name only. The cast to CDlgFrame* comes before the pointer turns into
// void*, because a void* may only be cast back to the type it was made from.
const shell::RuntimeClass kDerivedFrameClass{"CDerivedFrame", "CTestFrame",
                                              []() -> void* { return static_cast<CDlgFrame*>(new DerivedFrame); }};
// Its base is a dialog, not a frame, so opening it has to be refused; its factory makes no object.
const shell::RuntimeClass kDialogClass{"CSomeDialog", "CTesselDialog", []() -> void* { return nullptr; }};

class AreaHost : public shell::HostServices {
 public:
  void* GetParam(Client_Module*, int) override { return nullptr; }
  bool AddParam(Client_Module*, long, int) override { return true; }
  bool RegisterMenu(Client_Module*, const shell::MenuRegistration&) override { return true; }
  // With withArea off the host offers no document area, though the area itself still exists.
  HWND FrameArea() override { return withArea ? &area : nullptr; }
  QMdiArea area;
  bool withArea = true;
};

class Frames : public testing::Test {
 protected:
  // The globals outlive a test, so each one starts by resetting them. The host and the class
  // library have to be registered before any frame is opened.
  void SetUp() override {
    g_log = {};
    g_onCreateResult = 0;
    g_withPanel = false;
    area.resize(1000, 800);
    area.show();
    shell::SetHostServices(&host);
    library.name = "frame-test";
    library.classes = {&kTestFrameClass, &kDerivedFrameClass, &kDialogClass};
    shell::RegisterExtension(library);
  }
  void TearDown() override {
    // Closing only schedules the deletion of a window, so the events have to run before frames are
    // counted. The classes and the host stay registered until the windows are gone.
    host.area.closeAllSubWindows();
    uitest::ProcessEvents();
    shell::UnregisterExtension(library.name);
    shell::SetHostServices(nullptr);
    EXPECT_EQ(g_log.created, g_log.deleted) << "every frame object is deleted with its window";
  }
  QMdiSubWindow* Open(const shell::RuntimeClass* cls, const char* title = "Movara") {
    return qobject_cast<QMdiSubWindow*>(CDlgFrame::CreateFrameWnd(cls, title));
  }

  uitest::ScopedTemplates templates{{{7400, kPanelTemplate}}};
  // The area member below is a reference into host, so host has to be declared before it.
  AreaHost host;
  QMdiArea& area = host.area;
  shell::ExtensionLibrary library;
};

TEST_F(Frames, OpensInTheDocumentAreaWithItsTitle) {
  // The title goes in as GBK and has to come out as the same Unicode text on the window.
  QMdiSubWindow* window = Open(&kTestFrameClass, uitest::Gbk("三方存管").c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(area.subWindowList(), QList<QMdiSubWindow*>{window});
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("三方存管"));
  EXPECT_EQ(g_log.onCreate, 1);
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(Frames, AClassDerivedFromAFrameClassIsAFrameClass) {
  EXPECT_NE(Open(&kDerivedFrameClass), nullptr);
}

TEST_F(Frames, NothingOpensWithoutAFrameClassOrADocumentArea) {
  EXPECT_EQ(Open(nullptr), nullptr);
  EXPECT_EQ(Open(&kDialogClass), nullptr);
  host.withArea = false;
  EXPECT_EQ(Open(&kTestFrameClass), nullptr);
  // The host has an area again only in the next test, so this covers all three refusals: a null
  // class, a class that is no frame, and no area.
  EXPECT_EQ(g_log.created, 0) << "no frame object is made when no window can be";
  EXPECT_TRUE(area.subWindowList().isEmpty());
}

// OnCreate runs when object and window both exist, so a -1 has to undo both: one deletion is
// counted and the area is empty again.
TEST_F(Frames, RefusedCreationDestroysTheWindowAndTheObject) {
  g_onCreateResult = -1;
  EXPECT_EQ(Open(&kTestFrameClass), nullptr);
  EXPECT_EQ(g_log.onCreate, 1);
  EXPECT_EQ(g_log.deleted, 1);
  EXPECT_TRUE(area.subWindowList().isEmpty());
}

TEST_F(Frames, DeletesItselfWhenItsWindowCloses) {
  // QPointer turns null when its window is destroyed, which makes it fit to test after the
  // deletion. The window goes only when the events are processed.
  QPointer<QMdiSubWindow> window = Open(&kTestFrameClass);
  ASSERT_NE(window, nullptr);
  window->close();
  uitest::ProcessEvents();
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(g_log.deleted, 1);
}

TEST_F(Frames, AFrameDeletedByItsOwnerTakesItsWindowAndPanelAlong) {
  g_withPanel = true;
  QPointer<QMdiSubWindow> window = Open(&kTestFrameClass);
  ASSERT_NE(window, nullptr);
  QPointer<QWidget> panel = window->widget();
  ASSERT_FALSE(panel.isNull());
  // Here the frame goes first, and window and panel have to be gone at once, with no events
  // processed. The count of 1 shows that the dying window does not delete the frame again.
  delete g_lastFrame;
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(panel.isNull());
  EXPECT_EQ(g_log.deleted, 1);
}

TEST_F(Frames, MoveWindowSetsTheOuterRectangleInTheArea) {
  QMdiSubWindow* window = Open(&kTestFrameClass);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(g_lastFrame, nullptr);
  EXPECT_EQ(g_lastFrame->GetSafeHwnd(), window);
  g_lastFrame->MoveWindow(0, 0, 736, 600, true);
  EXPECT_EQ(window->geometry(), QRect(0, 0, 736, 600));
  g_lastFrame->SetXTID(31031);
  EXPECT_EQ(g_lastFrame->GetXTID(), 31031);
}

TEST_F(Frames, ThePanelFillsTheClientAreaWhenTheFrameIsResizedOrMaximised) {
  g_withPanel = true;
  QMdiSubWindow* window = Open(&kTestFrameClass);
  ASSERT_NE(window, nullptr);
  QWidget* panel = window->widget();
  ASSERT_NE(panel, nullptr) << "the child dialog is the window's content";
  EXPECT_EQ(CTesselDialog::FromWindow(panel)->GetSafeHwnd(), panel);
  window->show();
  // Both sizes fit into the area of 1000 by 800. The panel is compared with contentsRect, which
  // leaves out the window's own border and title bar.
  for (const QSize size : {QSize(500, 400), QSize(820, 610)}) {
    window->resize(size);
    uitest::ProcessEvents();
    EXPECT_EQ(panel->geometry(), window->contentsRect()) << size.width();
  }
  window->showMaximized();
  uitest::ProcessEvents();
  // A maximised window fills the viewport of the area, the part its subwindows live in.
  EXPECT_EQ(window->size(), area.viewport()->size());
  EXPECT_EQ(panel->geometry(), window->contentsRect());
}

}  // namespace
