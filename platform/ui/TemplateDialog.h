#pragma once
// The window of a dialog run from a template: Escape and the close button
// ask the dialog's owner to cancel, as the Windows cancel command does,
// instead of closing the window behind the owner's back.

#include <QDialog>

#include <functional>

namespace movara::ui {

class TemplateDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;
  std::function<void()> onCancel;

  void reject() override {
    if (onCancel) {
      onCancel();
    } else {
      QDialog::reject();
    }
  }
};

}  // namespace movara::ui
