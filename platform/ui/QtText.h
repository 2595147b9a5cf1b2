#pragma once
// The one place where the module's GBK texts meet the screen's QString.

#include <QString>

#include <string>
#include <string_view>

namespace movara::ui {

// Decodes GBK into UTF-16 with a single allocation (the QString itself), so
// list views can call it for every visible cell. Bytes that are not GBK
// become U+FFFD, as GbkToUtf8 does.
QString GbkToQString(std::string_view gbk);

// A character GBK cannot hold becomes "?".
std::string QStringToGbk(const QString& text);

}  // namespace movara::ui
