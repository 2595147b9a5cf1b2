/*
 * Sets the window icon and the Chinese default locale, then loads Qt's own translation; the first
 * two stay in force when that load fails.
 */
#include "host/Application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace movara::host {

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/movara/icons/movara.png")); }

bool PrepareApplication(QApplication& app, std::string& warning) {
  app.setWindowIcon(ProgramIcon());
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Installing a translator does not pass ownership, so the application is its parent; one that
  // fails to load is deleted at once.
  auto* translator = new QTranslator(&app);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    delete translator;
    warning = "在" + folder.toStdString() + "中找不到Qt的中文翻译qtbase_zh_CN.qm(Debian软件包qt6-translations-l10n),"
              "Qt自带的按钮和文件对话框将显示英文";
    return false;
  }
  app.installTranslator(translator);
  return true;
}

}  // namespace movara::host
