/*
 * Carries operator choices between dialogs and the installed ChoiceStore. RememberChoices first
 * restores each control and then connects its change signals to a save, while LastFolder and
 * RememberFolder read and write one folder per dialog and file extension. The keys start with the
 * dialog's template id, so dialogs with the same id share their entries. Codes and paths are GBK
 * on the program's side and are converted to UTF-8 for the store and back.
 */
#include "platform/ui/Choices.h"

#include "platform/text/Gbk.h"
#include "platform/ui/CheckList.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/ControlText.h"
#include "platform/ui/TesselDialog.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QStringList>

#include <atomic>
#include <filesystem>

namespace movara::ui {
namespace {

std::atomic<ChoiceStore*> g_store{nullptr};

// A null dialog gives "dialog-0". With template 120, control 1005 is stored under
// "dialog-120/control-1005".
std::string DialogKey(const CTesselDialog* dialog) {
  return "dialog-" + std::to_string(dialog ? dialog->GetTemplateId() : 0);
}

QString CodeAt(const ComboWidget& combo, int index) {
  return QString::fromStdString(GbkToUtf8(combo.itemData(index, kCodeRole).toByteArray().toStdString()));
}

// A combo's value: the ticked codes of a check combo joined by ",", the
// selected code of a drop-down list.
QString ComboValue(const ComboWidget& combo) {
  if (!IsCheckList(combo)) return combo.currentIndex() < 0 ? QString() : CodeAt(combo, combo.currentIndex());
  QStringList codes;
  for (int index = 0; index < combo.count(); ++index)
    if (IsTicked(combo, index)) codes << CodeAt(combo, index);
  return codes.join(QLatin1Char(','));
}

// For a check combo the value is the complete set: "A,C" ticks A and C and unticks the rest, and
// an empty value unticks everything. For a drop-down list the first entry with the code is
// selected; without a match the selection stays as it was.
void SetComboValue(ComboWidget& combo, const QString& value) {
  if (IsCheckList(combo)) {
    const QStringList codes = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int index = 0; index < combo.count(); ++index) SetTicked(combo, index, codes.contains(CodeAt(combo, index)));
    return;
  }
  for (int index = 0; index < combo.count(); ++index) {
    if (CodeAt(combo, index) == value) {
      combo.setCurrentIndex(index);
      return;
    }
  }
}

// Restores the control's value and stores its changes under `key`. Edits
// and editable combos (the branch picker) keep their text; drop-down lists
// their code.
void Remember(QWidget& control, ChoiceStore& store, const std::string& key) {
  // A stored empty text is still a value and is applied; the control is left alone only when
  // nothing was stored.
  const std::optional<std::string> stored = store.Load(key);
  const QString value = stored ? QString::fromStdString(*stored) : QString();
  // The store in place when the change comes, if any still is.
  const auto save = [key](const QString& now) {
    // The store is looked up at each change, because the one used for restoring may have been
    // removed or replaced while the dialog is open.
    if (ChoiceStore* current = GetChoiceStore()) current->Save(key, now.toStdString());
  };
  auto* combo = qobject_cast<ComboWidget*>(&control);
  if (combo && !combo->isEditable()) {
    // Restoring comes before the connections; otherwise setting the ticks one by one would save
    // half-restored sets over the stored value.
    if (stored) SetComboValue(*combo, value);
    const auto saveCombo = [combo, save] { save(ComboValue(*combo)); };
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, saveCombo);
    // Ticking an entry changes the item's data and not the current index, so a check combo needs
    // this signal.
    QObject::connect(combo->model(), &QAbstractItemModel::dataChanged, combo, saveCombo);
    return;
  }
  if (QLineEdit* edit = EditOf(control)) {
    if (stored) SetControlText(control, value);
    QObject::connect(edit, &QLineEdit::textChanged, edit, save);
  }
}

}  // namespace

void SetChoiceStore(ChoiceStore* store) { g_store.store(store); }
ChoiceStore* GetChoiceStore() { return g_store.load(); }

// Entries must already be in the combos, since stored codes are matched against those present now.
// Without a store nothing is connected either, so one installed later does not pick up these
// controls.
void RememberChoices(CTesselDialog& dialog, std::span<const int> controlIds) {
  ChoiceStore* store = GetChoiceStore();
  if (store == nullptr) return;
  for (const int id : controlIds)
    if (QWidget* control = dialog.GetDlgItem(id))
      Remember(*control, *store, DialogKey(&dialog) + "/control-" + std::to_string(id));
}

std::optional<std::string> LastFolder(const CTesselDialog* owner, const std::string& defaultExtension) {
  const ChoiceStore* store = GetChoiceStore();
  if (store == nullptr) return std::nullopt;
  const std::optional<std::string> folder = store->Load(DialogKey(owner) + "/folder-" + defaultExtension);
  if (!folder) return std::nullopt;
  return Utf8ToGbk(*folder);
}

void RememberFolder(const CTesselDialog* owner, const std::string& defaultExtension, const std::string& path) {
  ChoiceStore* store = GetChoiceStore();
  if (store == nullptr) return;
  // The path is converted before it is taken apart: a GBK trail byte can be 0x5C, which would read
  // as a backslash. A bare file name has no parent folder and leaves the stored one unchanged.
  const std::filesystem::path folder = std::filesystem::path(GbkToUtf8(path)).parent_path();
  if (!folder.empty()) store->Save(DialogKey(owner) + "/folder-" + defaultExtension, folder.string());
}

}  // namespace movara::ui
