#pragma once
// The host's data dictionary: reference tables loaded from the back-end
// (each on first use, then kept), and their binding to selection controls.

#include <map>
#include <memory>
#include <string>

class CCustomFix;
class CMemRecord;
class CTesselComboBox;
class CTesselCheckCombo;
class CTesselTreeCombo;

class CVARNODict {
 public:
  explicit CVARNODict(CCustomFix* comm);
  ~CVARNODict();

  // Copies the table's rows into `record` (redefined with the table's
  // columns), only those whose `filterField` equals `filterValue` when a
  // filter is given. False when the back-end has no such table.
  bool GetMemRecDict(CMemRecord& record, const char* table, const char* filterField, const char* filterValue,
                     bool flag);

  // Fills a combo or check combo with one (code, name) entry per row.
  bool BindCtrlRec(const char* table, CTesselComboBox& combo, const char* filterField, const char* filterValue);
  bool BindCtrlRec(const char* table, CTesselCheckCombo& combo, const char* filterField, const char* filterValue);
  // Fills the branch picker with the branch tree, limited to the branches
  // of `filter` (codes joined by ",") and the branches above them.
  bool BindCtrlRec(const char* table, CTesselTreeCombo& tree, const char* filter, int flag);

  // The last failure, for the host's log.
  const std::string& LastError() const { return m_error; }

 private:
  const CMemRecord* Load(const std::string& table);

  CCustomFix* m_comm;
  std::map<std::string, std::unique_ptr<CMemRecord>> m_tables;
  std::string m_error;
};
