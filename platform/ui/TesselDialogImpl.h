#pragma once
// What a dialog holds of its window, shared by the dialog, the data
// exchange, the controls and the scripting.

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/TesselDialog.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <map>

namespace movara::ui {
class DialogEvents;
}

struct CTesselDialog::Impl {
  explicit Impl(CTesselDialog& dialog) : owner(dialog) {}

  // Builds the window from template `templateId`; false with a message on
  // standard error when the template is unknown or malformed.
  bool Build(int templateId, QWidget* parent, bool asDialog);
  void DestroyNow();
  void ApplyAnchors();
  bool IsOpen() const { return window && !ended; }

  CTesselDialog& owner;
  QPointer<QWidget> window;
  QPointer<movara::ui::DialogEvents> events;  // a child of the window
  movara::ui::DialogDefinition definition;
  std::map<int, QPointer<QWidget>> controls;  // the first control of each id
  // Anchoring works from the geometry at creation, as Windows does.
  QSize createdSize;
  std::map<int, QRect> createdGeometry;
  std::map<int, unsigned> anchors;
  bool modal = false;  // inside DoModal
  bool ended = false;  // EndDialog was called
  int result = movara::ui::kIdCancel;
  // Set while the scripting moves the focus itself and notifies explicitly.
  bool killFocusMuted = false;
};

namespace movara::ui {

// `window` when it is a control of a dialog whose window still exists,
// null otherwise: controls may outlive the window they were bound to.
QWidget* LiveControl(HWND window);
// The template id of a control widget, 0 when it has none.
int ControlIdOf(const QWidget* widget);

}  // namespace movara::ui
