#pragma once
// Data exchange between a dialog's controls and its members.

#include <string>

class CTesselDialog;
class CTesselControl;

class CDataExchange {
 public:
  CDataExchange(CTesselDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CTesselDialog* const m_pDlgWnd;
  const bool m_bSaveAndValidate;  // true: controls -> members
  // A refused value: the exchange stops and UpdateData returns false.
  void Fail() { m_failed = true; }
  bool Failed() const { return m_failed; }
  int LastControl() const { return m_lastControl; }
  void SetLastControl(int id) { m_lastControl = id; }

 private:
  bool m_failed = false;
  int m_lastControl = 0;
};

// Binds a control member to the dialog's control of that id (once; later
// calls do nothing).
void DDX_Control(CDataExchange* dx, int controlId, CTesselControl& control);
// The index of the checked button of the radio group that starts at
// `firstId` (-1 when none is checked).
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
// The text of an edit (GBK).
void DDX_Text(CDataExchange* dx, int controlId, std::string& value);
// Towards the controls: limits the edit to `maxChars` characters. From the
// controls: refuses a longer text with the standard message and fails the
// exchange.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars);

// The standard refusal of DDV_MaxChars, GBK ("请输入不超过 8 个字符。").
std::string MaxCharsMessage(int maxChars);
