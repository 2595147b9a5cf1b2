#pragma once
// The channel object the host hands to modules (g_pComm). One object offers
// the operations of the communication library's layers: time-out (CAComm),
// request building and answer fields (CStdFixComm), texts (CFixComm) and the
// answer cursor (CCustomFix).

#include "platform/comm/Message.h"
#include "platform/comm/Transport.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

// The time-out counts seconds and limits the wait for each answer package;
// zero or a negative value waits without limit.
class CAComm {
 public:
  virtual ~CAComm() = default;
  int GetTimeOut() const { return m_timeoutSeconds; }
  void SetTimeOut(int seconds) { m_timeoutSeconds = seconds; }

 protected:
  int m_timeoutSeconds = 30;  // seconds, per package
};

class CStdFixComm : public CAComm {
 public:
  explicit CStdFixComm(std::unique_ptr<movara::comm::Transport> transport);
  ~CStdFixComm() override;

  // Starts a new request, replacing the previous one and its answer.
  void CreateHead(long function);
  void SetItem(int tag, const char* value, bool flag = true);
  void SetItem(int tag, const std::string& value, bool /*flag*/ = true) { m_request.AddText(tag, value); }
  void SetItem(int tag, long value, bool flag = true);
  void SetItem(int tag, int value, bool flag = true) { SetItem(tag, static_cast<long>(value), flag); }

  // Asynchronous answers arrive package by package while the back-end is
  // still producing them; otherwise the whole answer is read at once.
  void SetAsyncAns(bool on) { m_async = on; }
  bool GetAsyncAns() const { return m_async; }

  // Fields of the current answer package (index -1; no other index finds a
  // field). Missing fields give 0, null with length 0. GetLong parses a text
  // field as a decimal number (0 when it holds none); GetItemBuf gives the
  // bytes of a text field (an integer field has none).
  long GetLong(int tag, int index = -1) const;
  const char* GetItemBuf(int tag, int& length) const;

  // Outcome of the last request: negative means failure; 0 while it runs
  // without one.
  long GetCode() const { return m_outcome.code; }

 protected:
  const movara::comm::Field* CurrentField(int tag, int index) const;
  // Sends a Built request, then makes the next package current.
  bool NextPackage();
  // Sends m_request; in ordinary mode reads the whole answer too.
  bool SendRequest();
  // After an answer that says the session is over: logs in again when the
  // host gives the password, so that the request can go again.
  virtual bool LoggedInAgain() { return false; }

  std::unique_ptr<movara::comm::Transport> m_transport;
  movara::comm::Request m_request;
  movara::comm::Package m_current;
  movara::comm::Outcome m_outcome;
  std::deque<movara::comm::Package> m_buffered;  // ordinary mode
  // Reading: an asynchronous answer is still arriving. Ended: the answer is
  // over (m_outcome set); m_buffered holds what ordinary mode has not yet
  // handed out.
  enum class State { Idle, Built, Reading, Ended } m_state = State::Idle;
  bool m_async = false;
  bool m_handedOut = false;  // a package of the current answer was made current
};

class CFixComm : public CStdFixComm {
 public:
  using CStdFixComm::CStdFixComm;
  std::string GetItem(int tag, int index = -1) const;  // the field as text, "" when missing
  std::string GetErrMsg() const { return m_outcome.message; }
};

class CCustomFix : public CFixComm {
 public:
  using CFixComm::CFixComm;
  // The first call sends the request and waits; each true result makes the
  // next answer package current; false when none is left or the request
  // failed (GetCode negative). In ordinary mode a failed answer hands out no
  // package at all. Without a request: false, GetCode kCodeNoRequest.
  bool More(void* reserved = nullptr);

  // Host side: logs the operator in (in ordinary mode, whatever SetAsyncAns
  // says) and hands the session token to the transport, so that a
  // reconnect resumes the session; false with GetCode/GetErrMsg set. The
  // password is not kept once it has been sent. It waits at least
  // kLoginTimeoutSeconds for the answer.
  bool Login(const std::string& operatorId, const std::string& password);
  static constexpr int kLoginTimeoutSeconds = 60;

  // Host side: ends the session at the back-end; its token is void then.
  void Logout();

  // Host side: when the back-end says the session is over
  // (kCodeSessionExpired) before a request's first package, `ask` gets the
  // reason (GBK) and gives the operator's password, or false to give up;
  // after a login the request goes again. A failed login asks again, with
  // `retry` set and the login's refusal as the reason.
  using PasswordPrompt = std::function<bool(const std::string& reason, bool retry, std::string& password)>;
  void SetPasswordPrompt(PasswordPrompt ask) { m_ask = std::move(ask); }

 protected:
  bool LoggedInAgain() override;

 private:
  PasswordPrompt m_ask;
  std::string m_operatorId;  // of the last login that succeeded
  bool m_loggingIn = false;
};
