/*
 * Backs the widget tests with templates registered for one scope, text conversion, source file
 * reading and a drain of posted events.
 */
#include "tests/ui/UiTestSupport.h"

#include "platform/shell/Extension.h"
#include "platform/text/Gbk.h"

#include <QCoreApplication>
#include <QEvent>

#include <fstream>
#include <sstream>

namespace uitest {

ScopedTemplates::ScopedTemplates(const std::vector<std::pair<int, std::string>>& templates) {
  static int serial = 0;
  // A serial per object keeps the names distinct when two are alive together.
  m_name = "ui-test-" + std::to_string(++serial);
  movara::shell::ExtensionLibrary library;
  library.name = m_name;
  // The views point into the list's copies, since list nodes never move.
  for (const auto& [id, text] : templates) library.templates.push_back({id, m_texts.emplace_back(text)});
  movara::shell::RegisterExtension(library);
}

ScopedTemplates::~ScopedTemplates() { movara::shell::UnregisterExtension(m_name); }

std::string Gbk(const std::string& utf8) { return movara::Utf8ToGbk(utf8); }

std::string ReadSourceFile(const std::string& relativePath) {
  std::ifstream in(std::string(MOVARA_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ProcessEvents() {
  // processEvents alone does not run deferred deletions outside an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace uitest
