#pragma once
// The back-end's record of one batch of the panel, an export or the
// confirmation of a bank's answer: opened before its first registration
// (request 203310), so that the back-end journals every registration and
// deletion of the session meanwhile with it, and closed with its figures
// when the batch has ended (203311), cancelled or failed too.
//
// A batch the back-end does not take (an older back-end, say) leaves the
// work as it is: each registration and deletion is journaled all the
// same, without a batch.

#include "backend/HostLink.h"

#include <string>

namespace panel {

struct LedgerFigures {
  long written = 0;     // rows written; a confirmation: rows the back-end took
  long registered = 0;  // registrations the back-end took
  long refused = 0;
  long notFound = 0;
};

class LedgerBatch {
 public:
  // `kind` "export" or "import"; `gbkPath` the file as the operator named
  // it; `rows` the candidates or the answer's rows.
  LedgerBatch(const backend::HostLink& host, const std::string& bank, const char* kind, const std::string& gbkPath,
              long rows);
  // Not closed: closed with nothing done.
  ~LedgerBatch();
  LedgerBatch(const LedgerBatch&) = delete;
  LedgerBatch& operator=(const LedgerBatch&) = delete;

  // Closes the batch with its figures; `placedFile`, the path (UTF-8) of
  // the file put in place, gives its size and SHA-256 (null: no file was
  // written). Once only.
  void Close(const LedgerFigures& figures, const std::string* placedFile);

 private:
  const backend::HostLink& m_host;
  long m_batch = 0;  // 0: no batch open
};

}  // namespace panel
