#pragma once
// The host shell's account-input dialog base: an account combo (with its
// button) whose fund account is checked by the back-end, within the
// operator's branches, and resolved to its customer.

#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <string>
#include <vector>

class CCustomFix;

// The resolved fund account's attributes (511 currency, 716 fund account,
// 803 previous day's balance, ...), as the account check answered them.
class CCustom {
 public:
  void SetConn(void* comm) { m_comm = static_cast<CCustomFix*>(comm); }
  CCustomFix* GetConn() const { return m_comm; }
  // The attribute as text; empty when unknown or before a check succeeded.
  std::string GetZJZHSX(int attribute, int index = -1) const;

  // Asks the back-end about `account`; false with the reason (GBK).
  bool Check(const std::string& account, std::string& reason);
  void Clear() { m_attributes.clear(); }

 private:
  CCustomFix* m_comm = nullptr;
  std::vector<std::pair<int, std::string>> m_attributes;
};

class CCustomComboBox : public CTesselControl {
 public:
  // What the operator types: here always fund accounts ("资金帐号").
  void SetInputType(const char* kind, bool flag);
  std::string GetWindowTextA() const;
  void SetWindowTextA(const char* text);
  bool Attach(HWND window, int controlId) override;

 private:
  std::string m_kind;
};

class CAccountDialog : public CTesselDialog {
 public:
  explicit CAccountDialog(int templateId, HWND parent = nullptr);

  // The account input uses button `buttonId` and combo `comboId`; the other
  // two controls of a full account input are absent here (0).
  void InitIDC(int buttonId, int comboId, int third, int fourth);
  void SetMenuID(long menuId) { m_menuId = menuId; }
  long GetMenuID() const { return m_menuId; }

  // True when the account typed into the combo has been resolved to a
  // customer: m_strKHH, m_strKHXM, m_strYYB and m_custom then hold it. A
  // refused account is explained to the operator (error box) and false.
  bool IsAccOK();

  void DoDataExchange(CDataExchange* dx) override;

  virtual void Clear();
  virtual void SetAccInfo();

  std::string m_strKHH;
  std::string m_strKHXM;
  std::string m_strYYB;

 protected:
  CCustom m_custom;
  CCustomComboBox m_comboAccount;

 private:
  long m_menuId = 0;
  int m_buttonId = 0;
  int m_comboId = 0;
};
