/*
 * Collects a login request and keeps asking until the supplied attempt succeeds or the operator
 * leaves. The constructor spreads the initial request over the fields, and Request puts the fields
 * back together in the same form. The dialog knows nothing of sessions: accept hands the request
 * to the callback and shows the reason when it fails. The choice between file and server decides
 * which fields are enabled and which one supplies the backend.
 */
#include "host/LoginDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string_view>

namespace movara::host {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// A server address written with its scheme (tcp:// or tls://).
bool HasServerScheme(std::string_view address) {
  return address.substr(0, kTcpScheme.size()) == kTcpScheme || address.substr(0, 6) == "tls://";
}

}  // namespace

LoginDialog::LoginDialog(const LoginRequest& initial, Attempt attempt, QWidget* parent)
    : QDialog(parent),
      m_attempt(std::move(attempt)),
      m_operator(new QLineEdit(QString::fromStdString(initial.operatorId))),
      m_password(new QLineEdit(QString::fromStdString(initial.password))),
      m_useFile(new QRadioButton(Utf8("嵌入式数据库"))),
      m_useServer(new QRadioButton(Utf8("后台服务器"))),
      m_file(new QLineEdit),
      m_browse(new QPushButton(Utf8("浏览..."))),
      m_server(new QLineEdit),
      m_error(new QLabel) {
  setWindowTitle(Utf8("Movara - 登录"));
  m_password->setEchoMode(QLineEdit::Password);
  m_server->setPlaceholderText(Utf8("主机:端口"));
  m_file->setPlaceholderText(Utf8("数据库文件或postgresql://..."));

  const bool server = HasServerScheme(initial.backend);
  const bool plain = std::string_view(initial.backend).substr(0, kTcpScheme.size()) == kTcpScheme;
  (server ? m_server : m_file)
      ->setText(QString::fromStdString(plain ? initial.backend.substr(kTcpScheme.size()) : initial.backend));
  (server ? m_useServer : m_useFile)->setChecked(true);

  // The input widgets were created without a parent. Placing them in layouts that belong to this
  // dialog gives them one, and the parent then deletes them.
  auto* identity = new QFormLayout;
  identity->addRow(Utf8("操作员(&O)"), m_operator);
  identity->addRow(Utf8("密码(&P)"), m_password);

  auto* backend = new QGroupBox(Utf8("后台"));
  auto* backendLayout = new QGridLayout(backend);
  backendLayout->addWidget(m_useFile, 0, 0);
  backendLayout->addWidget(m_file, 0, 1);
  backendLayout->addWidget(m_browse, 0, 2);
  backendLayout->addWidget(m_useServer, 1, 0);
  backendLayout->addWidget(m_server, 1, 1, 1, 2);

  m_error->setStyleSheet("color: #b00020");
  m_error->setWordWrap(true);
  m_error->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(Utf8("登录"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Utf8("退出"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(identity);
  layout->addWidget(backend);
  layout->addWidget(m_error);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
  connect(m_browse, &QPushButton::clicked, this, &LoginDialog::ChooseFile);
  // One connection is enough: both radio buttons share the group box as parent and exclude each
  // other, so m_useFile toggles whenever the choice changes.
  connect(m_useFile, &QRadioButton::toggled, this, &LoginDialog::UpdateBackendFields);
  // The initial choice was made before the signal was connected, so the enabled states have to be
  // set by a direct call.
  UpdateBackendFields();
  setMinimumWidth(480);
  (initial.operatorId.empty() ? m_operator : m_password)->setFocus();
}

void LoginDialog::ShowError(const QString& text) {
  m_error->setText(text);
  m_error->show();
}

// Runs when the login button is pressed and closes the dialog only after a successful attempt. The
// attempt runs on the GUI thread, so the window does not respond until it returns; the wait cursor
// covers that time.
void LoginDialog::accept() {
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool loggedIn = m_attempt(Request(), error);
  QApplication::restoreOverrideCursor();
  if (loggedIn) {
    m_password->clear();
    QDialog::accept();
    return;
  }
  ShowError(QString::fromStdString(error));
  // Request has already copied the password, so the field can be emptied for another try, while
  // the operator and backend entries stay.
  m_password->clear();
  m_password->setFocus();
}

LoginRequest LoginDialog::Request() const {
  // Operator and backend lose surrounding blanks, but the password is taken exactly as typed.
  LoginRequest request{m_operator->text().trimmed().toStdString(), m_password->text().toStdString(), {}};
  if (m_useFile->isChecked()) {
    request.backend = m_file->text().trimmed().toStdString();
  } else {
    const std::string address = m_server->text().trimmed().toStdString();
    request.backend = HasServerScheme(address) ? address : std::string(kTcpScheme) + address;
  }
  return request;
}

void LoginDialog::ChooseFile() {
  const QString file = QFileDialog::getOpenFileName(this, Utf8("选择数据库文件"), m_file->text(),
                                                    Utf8("数据库文件 (*.db);;所有文件 (*)"));
  // A cancelled file dialog returns an empty string, and the current entry is then kept.
  if (!file.isEmpty()) m_file->setText(file);
}

void LoginDialog::UpdateBackendFields() {
  const bool file = m_useFile->isChecked();
  m_file->setEnabled(file);
  m_browse->setEnabled(file);
  m_server->setEnabled(!file);
}

}  // namespace movara::host
