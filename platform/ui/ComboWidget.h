#pragma once
// The widget behind every template combo: a QComboBox that knows its
// drop-down height from the template and can show a text of its own in
// place of the current entry (check combos) or a popup of its own in place
// of the entry list (the branch tree).

#include <QComboBox>
#include <QPointer>

#include <optional>

namespace movara::ui {

// Item roles of combo entries: the code (GBK bytes) and the name as given
// (GBK bytes), so that reading them back is exact.
inline constexpr int kCodeRole = Qt::UserRole;
inline constexpr int kNameRole = Qt::UserRole + 1;

class ComboWidget : public QComboBox {
  Q_OBJECT

 public:
  ComboWidget(bool editable, QWidget* parent);

  // Height of the opened combo, entry list included, in pixels.
  void setDropDownHeight(int pixels) { m_dropDownHeight = pixels; }
  int dropDownHeight() const { return m_dropDownHeight; }

  void setShownText(std::optional<QString> text);
  const std::optional<QString>& shownText() const { return m_shownText; }

  // The combo does not own the popup's lifetime beyond being its parent.
  void setPopup(QWidget* popup) { m_popup = popup; }
  QWidget* popup() const { return m_popup; }

  void showPopup() override;
  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PlacePopup();

  int m_dropDownHeight = 0;
  std::optional<QString> m_shownText;
  QPointer<QWidget> m_popup;
};

}  // namespace movara::ui
