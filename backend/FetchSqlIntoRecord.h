#pragma once
// Runs one SQL statement through request 400001 and reads the streamed
// answer into a record set.

#include "backend/HostLink.h"

#include <functional>

class CCustomFix;
class CTesselDialog;
class CMemRecord;

// Returns true when the whole answer has been read into `target`; false
// after a failure, whose message has then been shown on `owner`, captioned
// with the host's title. The channel's time-out and answer mode are as the
// caller left them on every way out. `onFailure`, when given, runs first on
// every failure (writers close their open files there).
bool FetchSqlIntoRecord(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea,
                        const char* statement, CMemRecord& target, const char* structureFailure,
                        const char* dataFailure, const std::function<void()>& onFailure = {});

namespace backend {

// The same for any request whose answer streams like 400001's: `fields`
// sets the request's fields on the channel after its head.
bool FetchAnswerIntoRecord(const HostLink& host, CTesselDialog* owner, int function,
                           const std::function<void(CCustomFix&)>& fields, CMemRecord& target,
                           const char* structureFailure, const char* dataFailure,
                           const std::function<void()>& onFailure = {});

}  // namespace backend
