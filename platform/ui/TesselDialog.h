#pragma once
// Base of the module's dialogs: created from a dialog template (modeless
// child or modal), with data exchange, a message map binding control
// notifications to member functions, message boxes through the dialog's
// prompter, and anchoring of controls on resize. Texts are GBK.

#include "platform/ui/Prompt.h"
#include "platform/ui/Window.h"

#include <memory>
#include <span>
#include <string>

class CDataExchange;

// Control notifications a message map can bind.
enum class Notify {
  Clicked,     // a button or a radio button was pressed
  KillFocus,   // a combo box (or edit) lost the focus
  SelChange,   // a combo box selection changed
};

// SetItemAlign flags: keep the distance to the right edge, to the bottom
// edge; grow with the width, with the height.
inline constexpr unsigned kAlignRight = 1;
inline constexpr unsigned kAlignBottom = 2;
inline constexpr unsigned kAlignWiden = 4;
inline constexpr unsigned kAlignHeighten = 8;

class CTesselDialog {
 public:
  // With no prompter, the host's default prompter answers.
  explicit CTesselDialog(int templateId, HWND parent = nullptr);
  virtual ~CTesselDialog();
  CTesselDialog(const CTesselDialog&) = delete;
  CTesselDialog& operator=(const CTesselDialog&) = delete;

  // Creates the window as a modeless child of `parent` from the template
  // given at construction (or `templateId` when not 0) and runs
  // OnInitDialog. False when the template is unknown.
  bool Create(int templateId = 0, HWND parent = nullptr);
  // Runs the dialog modally; returns the EndDialog result (kIdOk, kIdCancel)
  // or -1 when the template is unknown.
  int DoModal();
  void EndDialog(int result);
  void DestroyWindow();

  virtual bool OnInitDialog();  // base: values to the controls (UpdateData(false))
  virtual void DoDataExchange(CDataExchange* dx);
  virtual void OnOK();      // base: UpdateData(true), then EndDialog(kIdOk)
  virtual void OnCancel();  // base: EndDialog(kIdCancel)

  // Controls to members (true) or members to controls (false); false when a
  // value was refused (its message has been shown).
  bool UpdateData(bool saveAndValidate = true);

  int MessageBoxA(const char* text, const char* caption, unsigned style);
  void SetItemAlign(int controlId, unsigned flags);

  HWND GetSafeHwnd() const;
  HWND GetParent() const;
  HWND GetDlgItem(int controlId) const;  // null when the template has no such control
  std::string GetDlgItemTextA(int controlId) const;
  void SetDlgItemTextA(int controlId, const char* text);
  void EnableDlgItem(int controlId, bool enable);
  void SetFocusTo(int controlId);
  int GetTemplateId() const { return m_templateId; }

  void SetPrompter(movara::ui::Prompter* prompter) { m_prompter = prompter; }
  // This dialog's prompter, else its parent dialog's, else the default.
  movara::ui::Prompter* GetPrompter() const;

  // The dialog whose window is `window` or holds it; null when none.
  static CTesselDialog* FromWindow(HWND window);
  // The topmost open dialog (a modal one above a modeless one); null when
  // none is open.
  static CTesselDialog* TopMost();

 protected:
  struct MessageEntry {
    int controlId;
    Notify code;
    void (CTesselDialog::*handler)();
  };
  template <class Dialog>
  static MessageEntry On(int controlId, Notify code, void (Dialog::*handler)()) {
    return {controlId, code, static_cast<void (CTesselDialog::*)()>(handler)};
  }
  // The message map of the dialog's class (a static table); the base has
  // none. The first entry matching control and notification is called.
  virtual std::span<const MessageEntry> GetMessageMap() const { return {}; }

 public:
  // Sends a notification through the message map, as a control does.
  void Dispatch(int controlId, Notify code);

  struct Impl;
  Impl& impl() const { return *m_impl; }

 private:
  int m_templateId;
  HWND m_parent;
  movara::ui::Prompter* m_prompter = nullptr;
  std::unique_ptr<Impl> m_impl;
};
