#pragma once
// The control library's controls. A control member is bound to a template
// control with DDX_Control; until then its calls do nothing and its reads
// give empty values. Texts are GBK.

#include "platform/ui/Window.h"

#include <string>
#include <vector>

class CMemRecord;
class CTesselDialog;

class CTesselControl {
 public:
  CTesselControl() = default;
  virtual ~CTesselControl() = default;
  CTesselControl(const CTesselControl&) = delete;
  CTesselControl& operator=(const CTesselControl&) = delete;

  HWND GetSafeHwnd() const { return m_window; }
  int GetDlgCtrlID() const { return m_id; }
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  void SetFocus();

  // Called by DDX_Control; false when the widget is of the wrong kind.
  virtual bool Attach(HWND window, int controlId);

 protected:
  HWND m_window = nullptr;
  int m_id = 0;
};

// The index of a combo's selected entry (GetString, GetNote).
inline constexpr int kSelectedEntry = -1;
// CTesselListCtrl::AdjustField: every column fitted to its title and contents.
inline constexpr int kFitColumns = -2;

// A drop-down list of (code, name) entries.
class CTesselComboBox : public CTesselControl {
 public:
  int AddString(const char* code, const char* name);
  std::string GetString(int index = kSelectedEntry) const;  // code
  std::string GetNote(int index = kSelectedEntry) const;    // name
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // the Windows CB_SETCURSEL
  void ResetContent();
  bool Attach(HWND window, int controlId) override;
};

// A drop-down list whose entries can be ticked.
class CTesselCheckCombo : public CTesselControl {
 public:
  int AddString(const char* code, const char* text, int checked = 0);
  // Codes of the ticked entries joined by "," (no blanks, no quotes); empty
  // when none is ticked.
  std::string GetText() const;
  int GetCount() const;
  void SetCheck(int index, bool checked);
  bool GetCheck(int index) const;
  void ResetContent();
  bool Attach(HWND window, int controlId) override;
};

// A branch of the tree shown by CTesselTreeCombo.
struct TreeNode {
  std::string code;
  std::string name;
  std::string parent;  // empty at a root
  bool pickable = true;  // false: shown to keep the tree connected, never picked
};

// A drop-down branch picker: a tree of branches, several pickable, and an
// editable text holding the picked codes joined by ",".
class CTesselTreeCombo : public CTesselControl {
 public:
  // Takes over the dialog's combo `controlId`.
  virtual bool AttachDlgItem(int controlId, CTesselDialog* parent, int flag);
  void SetTree(const std::vector<TreeNode>& nodes);
  std::string GetWindowTextA() const;
  void SetWindowTextA(const char* text);
  bool Attach(HWND window, int controlId) override;
};

// A list view showing a bound record set in place: one line per row, one
// column per field titled with the field name. The line the operator
// selects becomes the record set's current row (with none selected, the
// current row is past the end); each re-lay selects the current row and
// scrolls it into view, so that the line highlighted is the current row.
class CTesselListCtrl : public CTesselControl {
 public:
  void SetRecord(CMemRecord* record);
  CMemRecord* GetRecord() const { return m_record; }
  // Re-lays the rows; kFitColumns fits every column to its title and
  // contents.
  void AdjustField(int mode);
  bool Attach(HWND window, int controlId) override;

 private:
  CMemRecord* m_record = nullptr;
};

class CTesselLabel : public CTesselControl {};

// A stacked bar chart: one bar per category, stacked from one part per
// series; values[s][c] is series s in category c.
class CTesselBarChart : public CTesselControl {
 public:
  void SetStacks(const std::vector<std::string>& categories, const std::vector<std::string>& series,
                 const std::vector<std::vector<long>>& values);
  bool Attach(HWND window, int controlId) override;
};

class CBalloonHelp {
 public:
  // A balloon tip with a title and a text pointing at `control`, through
  // the prompter of the dialog holding it.
  static void LaunchBalloon(HWND control, const char* title, const char* text, int flag);
};

// The open-file dialog, through the prompter of `owner`'s dialog.
class CFileDialog {
 public:
  CFileDialog(bool open, const char* defaultExtension, const char* fileName, unsigned flags, const char* filter,
              CTesselDialog* owner);
  int DoModal();  // kIdOk or kIdCancel
  std::string GetPathName() const { return m_path; }

 private:
  bool m_open;
  std::string m_defaultExtension, m_fileName, m_filter, m_path;
  unsigned m_flags;
  CTesselDialog* m_owner;
};
