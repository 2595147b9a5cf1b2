#pragma once
// The module's request of the ledger (kFnLedger): one part of where the
// migration stands, for the operator's branches, into a record set.

#include "backend/HostLink.h"

class CMemRecord;
class CTesselDialog;

namespace progress {

// `part` "branches", "banks", "batches", or "journal" with `batch`. False
// after a failure, whose message has been shown on `owner`.
bool FetchLedgerPart(const backend::HostLink& host, CTesselDialog& owner, const char* part, CMemRecord& target,
                     long batch = 0);

}  // namespace progress
