#pragma once
// Helpers of the widget tests: dialog templates registered for one test,
// GBK literals, the widgets of a dialog by id.

#include "platform/ui/TesselDialog.h"

#include <QWidget>

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

// Registers the templates (id, UTF-8 text) as an extension library of
// their own for the life of the object.
class ScopedTemplates {
 public:
  explicit ScopedTemplates(const std::vector<std::pair<int, std::string>>& templates);
  ~ScopedTemplates();
  ScopedTemplates(const ScopedTemplates&) = delete;
  ScopedTemplates& operator=(const ScopedTemplates&) = delete;

 private:
  std::string m_name;
  std::list<std::string> m_texts;  // the registry holds views of these
};

std::string Gbk(const std::string& utf8);
std::string ReadSourceFile(const std::string& relativePath);

template <class Widget>
Widget* Item(const CTesselDialog& dialog, int controlId) {
  return qobject_cast<Widget*>(dialog.GetDlgItem(controlId));
}

// Runs the posted events, deferred deletions included.
void ProcessEvents();

}  // namespace uitest
