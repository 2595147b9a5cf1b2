// The query button: the candidates of whole branches.

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/record/FieldDef.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies answer rows into candidate rows field by field, by name, building
// each row in place: a million candidates are copied without a lookup or an
// allocation per field.
class CandidateCopier {
 public:
  CandidateCopier(const CMemRecord& answer, const CMemRecord& candidates) {
    const auto& to = candidates.Layout().fields;
    for (const auto& [target, source] : kCopies) {
      const int from = answer.FindIndex(source);
      const int into = candidates.FindIndex(target);
      if (from >= 0 && into >= 0) m_copies.push_back({from, &to[into]});
    }
    m_row.resize(candidates.GetSize());
  }

  void Append(const CMemRecord& answer, int row, CMemRecord& candidates) {
    std::fill(m_row.begin(), m_row.end(), 0);
    const char* source = answer.RowData(row);
    const auto& fields = answer.Layout().fields;
    for (const Copy& copy : m_copies) {
      const movara::FieldDef& from = fields[copy.from];
      if (copy.to->type == movara::FieldType::Real) {
        const double value = from.type == movara::FieldType::Real ? movara::GetReal(source, from)
                                                                  : answer.GetDouble(from.name.c_str(), row);
        movara::PutReal(m_row.data(), *copy.to, value);
      } else if (from.type == movara::FieldType::Text) {
        movara::PutText(m_row.data(), *copy.to, movara::GetText(source, from));
      } else {
        movara::PutText(m_row.data(), *copy.to, answer.GetStringAt(copy.from, row));
      }
    }
    candidates.Append(m_row.data(), true);
  }

 private:
  struct Copy {
    int from;
    const movara::FieldDef* to;
  };
  // Candidate field and the answer column it is taken from; 处理结果 stays
  // empty.
  static constexpr std::pair<const char*, const char*> kCopies[] = {
      {candidate::kCustomer, "KHH"},    {candidate::kCustomerName, "KHXM"}, {candidate::kFundAccount, "ZJZH"},
      {candidate::kBankAccount, "YHZH"}, {candidate::kBranch, "YYB"},         {candidate::kBalance, "SRYE"},
  };
  std::vector<Copy> m_copies;
  std::vector<char> m_row;
};

}  // namespace

void CMigrationDlg::OnQuery() {
  m_recCandidate.Zap();
  if (FillCandidatesByQuery()) {
    UnselectCandidate();
    RelayCandidates();
  }
  ShowCandidateCount();
}

// The query proper, into the emptied candidates; false when it was refused
// or failed (the operator has been told why).
bool CMigrationDlg::FillCandidatesByQuery() {
  const std::string branches = m_treeBranch.GetWindowTextA();
  if (!panel::CheckBranchText(Context(), branches)) return false;
  const std::string oldBanks = m_comboOldBank.GetText();
  if (m_nMode == 1 && oldBanks.empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kOldBank), "尚未选择原银证转帐银行代码", "请选择原银证转帐银行代码",
                                1);
    return false;
  }

  const std::string statement =
      BuildCandidateStatement(m_nMode, branches, oldBanks, m_comboCurrency.GetString(kSelectedEntry));
  CMemRecord answer;
  if (!FetchSqlIntoRecord(m_host, this, "ACCOUNT", statement.c_str(), answer, "读取tZJZH结构信息失败", "读取tZJZH数据失败"))
    return false;

  CandidateCopier copier(answer, m_recCandidate);
  for (answer.GoTop(); !answer.Eof(); answer.Skip(1)) copier.Append(answer, answer.GetCurrent(), m_recCandidate);
  return true;
}
