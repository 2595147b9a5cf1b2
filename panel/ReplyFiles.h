#pragma once
// The reading of a bank's answer in the confirmation dialog: the operator
// picks the file, which is read into the record set that the list shows.

#include "backend/HostLink.h"
#include "bankfile/BankProfiles.h"

#include <string>

class CMemRecord;
class CTesselDialog;
class CTesselListCtrl;

namespace panel {

// False when the file dialog was cancelled or the file could not be read
// (its message shown on `owner`, no row added); the dialog then closes.
// `path`: the file chosen (GBK).
bool ReadAnswerFile(const bankfile::AnswerFile& answer, const backend::HostLink& host, CTesselDialog& owner,
                    CMemRecord& record, CTesselListCtrl& list, std::string& path);

}  // namespace panel
