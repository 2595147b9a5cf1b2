/*
 * Maps the ChoiceStore calls onto one INI file through QSettings, with the operator's group in
 * front of the key, so that Load and Save of the same key meet the same entry.
 */
#include "host/OperatorSettings.h"

#include "host/HostPaths.h"

#include <QUrl>

#include <cstdlib>

namespace movara::host {

std::filesystem::path DefaultSettingsFile() { return XdgFolder("XDG_CONFIG_HOME", ".config") / "movara" / "movara.conf"; }

// Operators are one group each; the id is percent-encoded, so that no
// operator's name reaches into another's group.
OperatorSettings::OperatorSettings(const std::filesystem::path& file, const std::string& operatorId)
    : m_settings(QString::fromStdString(file.string()), QSettings::IniFormat),
      m_group(QStringLiteral("operator-") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(operatorId)))) {}

// Operator a/b with key k gives operator-a%2Fb/k; the slash put in here parts the group from the
// key.
QString OperatorSettings::Key(const std::string& key) const { return m_group + QLatin1Char('/') + QString::fromStdString(key); }

std::optional<std::string> OperatorSettings::Load(const std::string& key) const {
  const QVariant value = m_settings.value(Key(key));
  // An invalid value means that nothing is stored under the key, which callers can tell from a
  // stored empty string.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void OperatorSettings::Save(const std::string& key, const std::string& value) {
  m_settings.setValue(Key(key), QString::fromStdString(value));
}

}  // namespace movara::host
