#pragma once
// The host's data dictionary: reference tables loaded from the back-end
// (each on first use, then kept; a table the back-end refuses is asked for
// again next time), and their binding to selection controls. Texts are GBK.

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
  // columns, current row the first), only those whose `filterField` equals
  // `filterValue` when a filter is given. False when the back-end has no
  // such table. `flag` is accepted as the module passes it.
  bool GetMemRecDict(CMemRecord& record, const char* table, const char* filterField, const char* filterValue,
                     bool flag);

  // Replaces a combo's or check combo's entries with one (code, name) entry
  // per row (filtered as above), names without trailing blanks. Code and
  // name columns: tBZ BZ/BZMC, tXTDM DM/MC, tWBJGDM JGDM/JGMC, tYZZZCS
  // YHDM/YHMC, tJGGL JGDM/JGMC, tGJDM GJBM1/GJMC, others their first two.
  bool BindCtrlRec(const char* table, CTesselComboBox& combo, const char* filterField, const char* filterValue);
  bool BindCtrlRec(const char* table, CTesselCheckCombo& combo, const char* filterField, const char* filterValue);
  // Fills the branch picker with the branch tree, limited to the branches
  // of `filter` (codes joined by ",") and the branches above them, which
  // are shown to keep the tree connected but cannot be picked (see
  // BranchTree in DictionaryRows.h).
  bool BindCtrlRec(const char* table, CTesselTreeCombo& tree, const char* filter, int flag);

  // The last failure, for the host's log (UTF-8).
  const std::string& LastError() const { return m_error; }

 private:
  const CMemRecord* Load(const std::string& table);

  CCustomFix* m_comm;
  std::map<std::string, std::unique_ptr<CMemRecord>> m_tables;
  std::string m_error;
};
