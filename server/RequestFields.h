#pragma once
// The text fields of requests as they come over the wire (GBK): each must
// be text the server can take as it came, whatever the request, so that
// nothing is looked up, stored or logged altered; and the names refusals
// give the fields.

#include "platform/comm/Message.h"
#include "server/Refusal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace movara::server {

// "693(银行帐号)": the tag and what it holds, the tag alone for a field
// the server does not read.
std::string FieldName(int32_t tag);

// The refusal of the request's first text field that holds a NUL byte, a
// control character (a statement may hold tabs and line ends) or bytes
// that are no GBK character (a lone lead byte, a code without a
// character); none when every text field is clean. The password is left
// alone: it is only ever hashed, never stored, shown or looked up.
std::optional<Refusal> CheckRequestTexts(const comm::Request& request);

}  // namespace movara::server
