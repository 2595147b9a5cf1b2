#pragma once
// The host shell's account-input dialog base: an account combo (with its
// button) whose fund account is checked by the back-end, within the
// operator's branches, and resolved to its customer.

#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <string>
#include <vector>

class CCustomFix;

// The resolved fund account's attributes as the account check answered
// them, as text (GBK): 605 customer number, 9101 name, 9102 branch, 511
// currency, 716 fund account, 803 previous day's balance, 9103 status.
class CCustom {
 public:
  void SetConn(void* comm) { m_comm = static_cast<CCustomFix*>(comm); }
  CCustomFix* GetConn() const { return m_comm; }
  // The attribute of answer row `index` (one row per currency of the fund
  // account; -1 the first); empty when unknown or before a check succeeded.
  std::string GetZJZHSX(int attribute, int index = -1) const;
  // The answer row whose `attribute` is `value` (the row of a currency, say);
  // -1 when none is.
  int FindRow(int attribute, const std::string& value) const;

  // Asks the back-end about `account` (ordinary answer mode; the channel's
  // mode is restored); false with the reason (GBK) and no attributes.
  bool Check(const std::string& account, std::string& reason);
  void Clear() { m_attributes.clear(); }

 private:
  CCustomFix* m_comm = nullptr;
  std::vector<std::pair<int, std::string>> m_attributes;
};

// The account combo: an editable combo whose text is the account typed.
class CCustomComboBox : public CTesselControl {
 public:
  // What the operator types: here always fund accounts ("资金帐号", GBK),
  // shown as the empty combo's placeholder. The input stays free text (the
  // back-end judges it); `flag` is accepted as the module passes it.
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
  // two controls of a full account input are absent here (0). Binds the
  // combo at once when the window exists (else at the next data exchange);
  // the button runs the account check (IsAccOK) on the typed account.
  void InitIDC(int buttonId, int comboId, int third, int fourth);
  void SetMenuID(long menuId) { m_menuId = menuId; }
  long GetMenuID() const { return m_menuId; }

  // True when the account typed into the combo has been resolved to a
  // customer: m_strKHH, m_strKHXM, m_strYYB and m_custom then hold it. An
  // empty combo is false without a word; a refused account is explained to
  // the operator with the back-end's text (error box) and false.
  bool IsAccOK();
  // Caption of the refusal box (GBK). Without one: the title of the
  // nearest window around the dialog that has one, else "Movara".
  void SetMessageCaption(const char* caption) { m_caption = caption ? caption : ""; }

  void DoDataExchange(CDataExchange* dx) override;

  // Forgets the resolved customer and empties the account combo.
  virtual void Clear();
  // Shows the resolved customer (number, name, branch) as the account
  // combo's tool tip; IsAccOK calls it after a successful check.
  virtual void SetAccInfo();

  std::string m_strKHH;
  std::string m_strKHXM;
  std::string m_strYYB;

 protected:
  CCustom m_custom;
  CCustomComboBox m_comboAccount;

 private:
  void BindAccountInput(CDataExchange* dx);
  std::string MessageCaption() const;

  long m_menuId = 0;
  int m_buttonId = 0;
  int m_comboId = 0;
  std::string m_caption;
};
