#include "platform/shell/DlgFrame.h"

#include "platform/shell/ClientParam.h"
#include "platform/ui/QtText.h"
#include "platform/ui/TesselDialog.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <string_view>

struct CDlgFrame::Impl {
  QPointer<QMdiSubWindow> window;
  QMetaObject::Connection selfDelete;
};

namespace {

// A frame class names CDlgFrame as its base, directly or through other
// registered classes. The walk is bounded, so a registry whose base names
// loop ends it.
bool IsFrameClass(const movara::shell::RuntimeClass* cls) {
  constexpr int kMaxDepth = 16;
  for (int depth = 0; cls != nullptr && depth < kMaxDepth; ++depth) {
    if (cls->baseName == nullptr) return false;
    if (std::string_view(cls->baseName) == "CDlgFrame") return true;
    cls = movara::shell::FindRuntimeClass(cls->baseName);
  }
  return false;
}

// The first child dialog created inside the frame window becomes the
// window's content: the sub-window's layout then keeps it fitted to the
// client area whenever the frame is resized, maximised or restored.
void AdoptChildDialog(QMdiSubWindow& window) {
  if (window.widget() != nullptr) return;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const CTesselDialog* dialog = CTesselDialog::FromWindow(child);
    if (dialog != nullptr && dialog->GetSafeHwnd() == child) {
      window.setWidget(child);
      return;
    }
  }
}

}  // namespace

CDlgFrame::CDlgFrame() : m_impl(std::make_unique<Impl>()) {}

CDlgFrame::~CDlgFrame() {
  // Deleted by its owner while the window still exists: the window goes
  // with it, without deleting this object a second time.
  if (QMdiSubWindow* window = m_impl->window) {
    QObject::disconnect(m_impl->selfDelete);
    delete window;
  }
}

HWND CDlgFrame::CreateFrameWnd(const movara::shell::RuntimeClass* frameClass, const char* title) {
  if (!IsFrameClass(frameClass) || frameClass->create == nullptr) return nullptr;
  movara::shell::HostServices* host = movara::shell::GetHostServices();
  auto* area = host ? qobject_cast<QMdiArea*>(host->FrameArea()) : nullptr;
  if (area == nullptr) return nullptr;
  auto* frame = static_cast<CDlgFrame*>(frameClass->create());
  if (frame == nullptr) return nullptr;

  auto* window = new QMdiSubWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  area->addSubWindow(window);
  frame->m_impl->window = window;
  // A widget announces its destruction before its guarded pointers learn
  // of it: the frame forgets the window itself.
  frame->m_impl->selfDelete = QObject::connect(window, &QObject::destroyed, [frame] {
    frame->m_impl->window = nullptr;
    delete frame;
  });

  CREATESTRUCT create;
  create.title = title;
  if (frame->OnCreate(&create) == -1) {
    delete window;  // and with it the frame object
    return nullptr;
  }
  AdoptChildDialog(*window);
  return window;
}

int CDlgFrame::OnCreate(CREATESTRUCT* create) {
  QMdiSubWindow* window = m_impl->window;
  if (window == nullptr) return -1;
  if (create != nullptr && create->title != nullptr)
    window->setWindowTitle(movara::ui::GbkToQString(create->title));
  return 0;
}

HWND CDlgFrame::GetSafeHwnd() const { return m_impl->window; }

void CDlgFrame::MoveWindow(int x, int y, int width, int height, bool repaint) {
  QMdiSubWindow* window = m_impl->window;
  if (window == nullptr) return;
  window->setGeometry(x, y, width, height);
  if (repaint) window->update();
}
