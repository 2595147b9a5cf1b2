#pragma once
// The login of movara-host: operator, password (never shown) and the
// back-end, an embedded database file (the default) or a server address.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace movara::host {

struct LoginRequest {
  std::string operatorId;
  std::string password;
  std::string backend;  // a database file, tcp://HOST:PORT or tls://HOST:PORT
};

class LoginDialog : public QDialog {
 public:
  // `attempt` logs in; false with the reason keeps the dialog open.
  using Attempt = std::function<bool(const LoginRequest& request, std::string& error)>;
  LoginDialog(const LoginRequest& initial, Attempt attempt, QWidget* parent = nullptr);

  void ShowError(const QString& text);

 protected:
  void accept() override;

 private:
  LoginRequest Request() const;
  void ChooseFile();
  void UpdateBackendFields();

  Attempt m_attempt;
  QLineEdit* m_operator;
  QLineEdit* m_password;
  QRadioButton* m_useFile;
  QRadioButton* m_useServer;
  QLineEdit* m_file;
  QPushButton* m_browse;
  QLineEdit* m_server;
  QLabel* m_error;
};

}  // namespace movara::host
