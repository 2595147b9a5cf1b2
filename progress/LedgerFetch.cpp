/*
 * Requests one part of the ledger and loads the answer into a record set.
 */
#include "progress/LedgerFetch.h"

#include "backend/FetchSqlIntoRecord.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"

namespace progress {

bool FetchLedgerPart(const backend::HostLink& host, CTesselDialog& owner, const char* part, CMemRecord& target,
                     long batch) {
  using namespace movara::comm;
  // Emptied before the request, so a failure does not leave rows of an earlier answer.
  target.Zap();
  return backend::FetchAnswerIntoRecord(
      host, &owner, kFnLedger,
      [&](CCustomFix& comm) {
        comm.SetItem(kTagLedgerPart, part, true);
        // With the default batch of 0 the tag is not sent.
        if (batch > 0) comm.SetItem(kTagBatch, batch, true);
      },
      target, "迁移进度的结果结构无效", "迁移进度的结果数据无效");
}

}  // namespace progress
