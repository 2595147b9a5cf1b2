#pragma once
// The fields of 203306 and 203307 as tCGZHDY takes them: every text field
// no longer than its column (GBK bytes, as they come over the wire), and
// the bank code one of the depository banks the back-end knows (tCGYH).

#include "platform/comm/Message.h"
#include "server/Answers.h"
#include "server/SessionContext.h"

#include <optional>
#include <string_view>

namespace movara::server {

// The first field that does not fit, or an unknown bank; nullopt when the
// request may go on.
std::optional<Refusal> CheckCorrespondenceFields(SessionContext& session, const comm::Request& request);

// The first half of that: the first field that does not fit, for a
// handler that asks about the bank in a statement of its own.
std::optional<Refusal> CheckFieldWidths(const SessionContext& session, const comm::Request& request);
// The refusal of a bank code that tCGYH does not list.
Refusal UnknownBank(std::string_view bank);

}  // namespace movara::server
