#pragma once
// What the operator chose last, kept by the host between runs: the values
// of the controls a dialog asks to remember, and the folder each of its
// file dialogs was last in. Without a store installed nothing is kept, so
// that unattended runs repeat exactly.

#include <optional>
#include <span>
#include <string>

class CTesselDialog;

namespace movara::ui {

// Keys and values are UTF-8.
class ChoiceStore {
 public:
  virtual ~ChoiceStore() = default;
  virtual std::optional<std::string> Load(const std::string& key) const = 0;
  virtual void Save(const std::string& key, const std::string& value) = 0;
};

// The host installs its store (the operator's own) and removes it (null)
// before it is destroyed; it keeps ownership.
void SetChoiceStore(ChoiceStore* store);
ChoiceStore* GetChoiceStore();

// Gives the controls `controlIds` of `dialog` the values stored for them,
// as far as they still fit (an entry no longer offered is left out), and
// from then on stores each change: a combo's selected code, a check
// combo's ticked codes, the text of an edit or of the branch picker.
void RememberChoices(CTesselDialog& dialog, std::span<const int> controlIds);

// The folder a file dialog of `owner` for files of `defaultExtension` was
// last in, and storing it after a file was chosen (`path` GBK).
std::optional<std::string> LastFolder(const CTesselDialog* owner, const std::string& defaultExtension);
void RememberFolder(const CTesselDialog* owner, const std::string& defaultExtension, const std::string& path);

}  // namespace movara::ui
