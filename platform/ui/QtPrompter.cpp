#include "platform/ui/QtPrompter.h"

#include "platform/text/Split.h"
#include "platform/ui/BalloonTip.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <vector>

namespace movara::ui {
namespace {

constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbDefaultMask = 0xF00;
// A modal progress dialog runs the event loop on every change of its
// value; between two changes a batch goes on undisturbed for this long.
constexpr qint64 kProgressRefreshMs = 100;

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & kMbIconMask) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ProgressValue(long rows) { return static_cast<int>(std::min<long>(rows, INT_MAX)); }

// Closing the window or Escape asks the batch to stop, as the cancel
// button does; the window itself stays until the batch has ended.
class BatchProgressDialog : public QProgressDialog {
 public:
  using QProgressDialog::QProgressDialog;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    emit canceled();
  }
  void reject() override { emit canceled(); }
};

class QtProgress : public Progress {
 public:
  explicit QtProgress(const ProgressPrompt& prompt)
      : Progress(prompt.total), m_dialog(QApplication::activeWindow()), m_text(GbkToQString(prompt.text)) {
    m_dialog.setWindowTitle(GbkToQString(prompt.caption));
    m_dialog.setLabelText(m_text);
    auto* bar = new QProgressBar(&m_dialog);
    bar->setFormat(QString::fromUtf8("%v / %m 行"));
    m_dialog.setBar(bar);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), &m_dialog);
    m_dialog.setCancelButton(cancel);
    // The dialog's own cancel would hide it and reset the bar while the
    // row in hand is still being done: the batch ends the window itself.
    QObject::disconnect(&m_dialog, SIGNAL(canceled()), &m_dialog, SLOT(cancel()));
    QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, [this, cancel] {
      Cancel();
      cancel->setEnabled(false);
      m_dialog.setLabelText(m_text + QString::fromUtf8("\n正在取消,处理完当前一行后停止"));
    });
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    m_dialog.setMinimumDuration(0);
    m_dialog.setRange(0, ProgressValue(Total()));
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.show();
    m_dialog.setValue(0);
    m_sinceShown.start();
  }

 protected:
  void Show() override {
    if (Done() < Total() && m_sinceShown.elapsed() < kProgressRefreshMs) return;
    m_sinceShown.restart();
    m_dialog.setValue(ProgressValue(Done()));
  }

 private:
  BatchProgressDialog m_dialog;
  QString m_text;
  QElapsedTimer m_sinceShown;
};

}  // namespace

MessageBoxSetup MapMessageStyle(unsigned style) {
  MessageBoxSetup setup;
  setup.icon = IconOf(style);
  const bool second = (style & kMbDefaultMask) == kMbDefaultSecond;
  switch (style & kMbButtonMask) {
    case kMbYesNo:
      setup.buttons = QMessageBox::Yes | QMessageBox::No;
      setup.defaultButton = second ? QMessageBox::No : QMessageBox::Yes;
      break;
    case kMbOkCancel:
      setup.buttons = QMessageBox::Ok | QMessageBox::Cancel;
      setup.defaultButton = second ? QMessageBox::Cancel : QMessageBox::Ok;
      break;
    default:
      setup.buttons = QMessageBox::Ok;
      setup.defaultButton = QMessageBox::Ok;
      break;
  }
  return setup;
}

int AnswerCode(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    case QMessageBox::Cancel:
      return kIdCancel;
    default:
      return kIdOk;
  }
}

QString QtFileFilter(std::string_view filter) {
  std::vector<std::string> pieces;
  SplitStrByChar(filter, pieces, '|');
  QStringList filters;
  // Pairs of description and patterns; the empty pieces of "||" end the list.
  for (size_t i = 0; i + 1 < pieces.size() && !pieces[i].empty(); i += 2) {
    QString description = GbkToQString(pieces[i]);
    const QString patterns = GbkToQString(pieces[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (!description.contains(QLatin1Char('('))) description += QStringLiteral(" (") + patterns + QLatin1Char(')');
    filters << description;
  }
  return filters.join(QStringLiteral(";;"));
}

int QtPrompter::AskMessage(const MessagePrompt& prompt) {
  const MessageBoxSetup setup = MapMessageStyle(prompt.style);
  QMessageBox box(setup.icon, GbkToQString(prompt.caption), GbkToQString(prompt.text), setup.buttons,
                  QApplication::activeWindow());
  box.setDefaultButton(setup.defaultButton);
  const int pressed = box.exec();
  return AnswerCode(static_cast<QMessageBox::StandardButton>(pressed));
}

bool QtPrompter::AskFile(const FilePrompt& prompt, std::string& path) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(prompt.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode((prompt.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The dialog always insists on an existing folder, which covers
  // kOfnPathMustExist; it has no read-only box to hide (kOfnHideReadOnly).
  dialog.setNameFilter(QtFileFilter(prompt.filter));
  // Patterns match as on Windows, whatever the case of a name.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (!prompt.defaultExtension.empty()) dialog.setDefaultSuffix(GbkToQString(prompt.defaultExtension));
  if (!prompt.initialFolder.empty()) dialog.setDirectory(GbkToQString(prompt.initialFolder));
  if (!prompt.initialName.empty()) dialog.selectFile(GbkToQString(prompt.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = QStringToGbk(dialog.selectedFiles().front());
  return true;
}

void QtPrompter::ShowBalloon(const BalloonPrompt& prompt) {
  ShowBalloonTip(prompt.window, GbkToQString(prompt.title), GbkToQString(prompt.text));
}

std::unique_ptr<Progress> QtPrompter::OpenProgress(const ProgressPrompt& prompt) {
  return std::make_unique<QtProgress>(prompt);
}

}  // namespace movara::ui
