/*
 * Supplies the defaults of a layout writer: no questions, the candidate's own bank account, and
 * nothing written after the pass.
 */
#include "bankfile/ExportLayout.h"

#include "bankfile/CandidateFields.h"

namespace bankfile {

bool LayoutWriter::Prepare(LayoutPrompts&) { return true; }

LayoutWriter::Plan LayoutWriter::PlanRow(int candidateRow, int) const {
  return {m_rows->candidates.GetString(candidate::kBankAccount, candidateRow), {}};
}

bool LayoutWriter::Finish(OutputFiles) { return true; }

}  // namespace bankfile
