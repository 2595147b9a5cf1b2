#pragma once
// Turns a drop-down list into a list of entries with check boxes: the popup
// stays open while the operator ticks, and the closed combo shows the
// ticked entries' texts.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace movara::ui {

class ComboWidget;

// Idempotent.
void MakeCheckList(ComboWidget& combo);
bool IsCheckList(const ComboWidget& combo);

// The new entry's index.
int AddCheckEntry(ComboWidget& combo, const QByteArray& code, const QString& text, bool checked);
bool IsTicked(const ComboWidget& combo, int index);
void SetTicked(ComboWidget& combo, int index, bool ticked);

}  // namespace movara::ui
