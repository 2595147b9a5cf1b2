#pragma once
// The registration of one candidate's depository correspondence while its
// bank's export is written.

#include "backend/HostLink.h"
#include "platform/record/StdRecord.h"

#include <string>

namespace panel {

// Sends request 203306 for candidate `row`: 716 its fund account, 605 its
// customer number, 692 `bank`, then 693 `bankAccount`, or 710 = 4 when that
// is empty. False when refused, with the result text "%li/%s" (the
// back-end's code and text) in `refusal`.
bool RegisterCorrespondence(const backend::HostLink& host, const CMemRecord& candidates, int row,
                            const std::string& bank, const std::string& bankAccount, std::string& refusal);

}  // namespace panel
