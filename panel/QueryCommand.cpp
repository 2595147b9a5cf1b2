// The query button: the candidates of whole branches.

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/record/FieldDef.h"
#include "platform/record/FieldValue.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies answer rows into candidate rows field by field, by name, building
// each row in place: a million candidates are copied without a lookup or an
// allocation per field.
class CandidateCopier {
 public:
  CandidateCopier(const movara::RecordLayout& answer, const CMemRecord& candidates) {
    const auto& to = candidates.Layout().fields;
    for (const auto& [target, source] : kCopies) {
      const auto from = std::find_if(answer.fields.begin(), answer.fields.end(),
                                     [source](const movara::FieldDef& field) { return field.name == source; });
      const int into = candidates.FindIndex(target);
      if (from != answer.fields.end() && into >= 0) m_copies.push_back({&*from, &to[into]});
    }
    m_row.resize(candidates.GetSize());
  }

  // One answer row; false when the candidates have no memory left for it.
  // Every copy writes its whole field, and the fields not copied stay as
  // the constructor cleared them.
  bool Append(const char* source, CMemRecord& candidates) {
    for (const Copy& copy : m_copies) {
      const movara::FieldDef& from = *copy.from;
      if (copy.to->type == movara::FieldType::Real) {
        const double value =
            from.type == movara::FieldType::Real ? movara::GetReal(source, from) : movara::FieldAsDouble(source, from);
        movara::PutReal(m_row.data(), *copy.to, value);
      } else if (from.type == movara::FieldType::Text) {
        movara::PutText(m_row.data(), *copy.to, movara::GetText(source, from));
      } else {
        movara::PutText(m_row.data(), *copy.to, movara::FieldAsText(source, from));
      }
    }
    return candidates.Append(m_row.data(), true);
  }

 private:
  struct Copy {
    const movara::FieldDef* from;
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

// The query's answer straight into the candidates, package by package as
// it arrives: no copy of the whole answer is held.
class CandidateRows : public backend::AnswerRows {
 public:
  explicit CandidateRows(CMemRecord& candidates) : m_candidates(candidates) {}

  int Define(const char* definition) override {
    if (!m_answer.Create(definition, 0)) return 0;
    m_copier.emplace(m_answer.Layout(), m_candidates);
    return m_answer.GetSize();
  }
  bool Take(const char* rows, int count) override {
    const size_t rowSize = static_cast<size_t>(m_answer.GetSize());
    for (int row = 0; row < count; ++row)
      if (!m_copier->Append(rows + row * rowSize, m_candidates)) return false;
    return true;
  }

 private:
  CMemRecord& m_candidates;
  CMemRecord m_answer;  // the answer's structure, no rows
  std::optional<CandidateCopier> m_copier;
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
  // A failure part of the way leaves no candidate: a part of the branches
  // must never be taken for the whole.
  CandidateRows candidates(m_recCandidate);
  return FetchSqlRows(m_host, this, "ACCOUNT", statement.c_str(), candidates, "读取tZJZH结构信息失败",
                      "读取tZJZH数据失败", [this] { m_recCandidate.Zap(); });
}
