#pragma once
// The prompter on screen: Qt message boxes, file dialogs, balloon tips and
// progress windows, with the Windows styles, answers and filter strings the
// callers use.

#include "platform/ui/Prompt.h"

#include <QMessageBox>
#include <QString>

#include <string_view>

namespace movara::ui {

struct MessageBoxSetup {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

// Icon 0x10 error, 0x20 question, 0x30 warning, 0x40 information; buttons
// 0 OK, 4 Yes and No (other button sets show OK); 0x100 makes the second
// button the default.
MessageBoxSetup MapMessageStyle(unsigned style);
// kIdOk, kIdCancel, kIdYes or kIdNo.
int AnswerCode(QMessageBox::StandardButton button);

// "Text (*.X)|*.X|All (*.*)|*.*||" (GBK) as a Qt name filter list:
// "Text (*.X);;All (*.*)". A description without its patterns in
// parentheses gets them appended.
QString QtFileFilter(std::string_view filter);

class QtPrompter : public Prompter {
 public:
  int AskMessage(const MessagePrompt& prompt) override;
  bool AskFile(const FilePrompt& prompt, std::string& path) override;
  void ShowBalloon(const BalloonPrompt& prompt) override;
  // An application-modal progress dialog showing the rows done of the
  // total, with a "取消" button: pressing it (or closing the window) asks
  // the batch to stop after the row in hand; the window stays until then.
  std::unique_ptr<Progress> OpenProgress(const ProgressPrompt& prompt) override;
};

}  // namespace movara::ui
