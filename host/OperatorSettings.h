#pragma once
// The operator's own settings: what the module's windows remember (see
// platform/ui/Choices.h), kept per operator in the user's settings file
// under the XDG config folder.

#include "platform/ui/Choices.h"

#include <QSettings>

#include <filesystem>
#include <string>

namespace movara::host {

// $XDG_CONFIG_HOME/movara/movara.conf, else ~/.config/movara/movara.conf.
std::filesystem::path DefaultSettingsFile();

class OperatorSettings : public ui::ChoiceStore {
 public:
  OperatorSettings(const std::filesystem::path& file, const std::string& operatorId);

  std::optional<std::string> Load(const std::string& key) const override;
  void Save(const std::string& key, const std::string& value) override;
  // Written to the file now; otherwise soon after a change, and at the end.
  void Sync() { m_settings.sync(); }

 private:
  QString Key(const std::string& key) const;

  mutable QSettings m_settings;
  QString m_group;
};

}  // namespace movara::host
