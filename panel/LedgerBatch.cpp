/*
 * Sends the back-end one request when a batch begins and one when it ends, with the batch number
 * in m_batch joining the two. Work that is left early is closed by the destructor with zero
 * figures.
 */
#include "panel/LedgerBatch.h"

#include "bankfile/FileDigest.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"

namespace panel {

using namespace movara::comm;

LedgerBatch::LedgerBatch(const backend::HostLink& host, const std::string& bank, const char* kind,
                         const std::string& gbkPath, long rows)
    : m_host(host) {
  CCustomFix* comm = host.comm;
  if (comm == nullptr) return;
  comm->CreateHead(kFnOpenBatch);
  comm->SetItem(kTagBank, bank, true);
  comm->SetItem(kTagBatchKind, kind, true);
  comm->SetItem(kTagFileName, gbkPath, true);
  comm->SetItem(kTagRowCount, rows, true);
  // An answer without the number gives -1, which the next line turns into 0, the mark for no open
  // batch.
  if (comm->More(nullptr) && comm->GetCode() >= 0) m_batch = comm->GetLong(kTagBatch, -1);
  if (m_batch < 0) m_batch = 0;
}

LedgerBatch::~LedgerBatch() {
  if (m_batch > 0) Close({}, nullptr);
}

void LedgerBatch::Close(const LedgerFigures& figures, const std::string* placedFile) {
  CCustomFix* comm = m_host.comm;
  const long batch = m_batch;
  // Cleared before sending, so a second Close, or the destructor after a Close, sends nothing.
  m_batch = 0;
  if (comm == nullptr || batch <= 0) return;
  comm->CreateHead(kFnCloseBatch);
  comm->SetItem(kTagBatch, batch, true);
  comm->SetItem(kTagWrittenCount, figures.written, true);
  comm->SetItem(kTagRegisteredCount, figures.registered, true);
  comm->SetItem(kTagRefusedCount, figures.refused, true);
  comm->SetItem(kTagNotFoundCount, figures.notFound, true);
  bankfile::FileDigest digest;
  if (placedFile != nullptr && bankfile::DigestFile(*placedFile, digest)) {
    comm->SetItem(kTagFileBytes, static_cast<long>(digest.bytes), true);
    comm->SetItem(kTagFileDigest, digest.sha256, true);
  }
  comm->More(nullptr);
}

}  // namespace panel
