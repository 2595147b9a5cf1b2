#pragma once
// Fields a request cannot do without, each refused with its own code and
// text when missing or empty.

#include "platform/comm/Message.h"
#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"

#include <optional>
#include <string>

namespace movara::server {

struct RequiredField {
  int32_t tag;
  int32_t code;
  const char* missing;  // the refusal's text (UTF-8)
};

inline constexpr RequiredField kFundAccountField{comm::kTagFundAccount, kCodeMissingFundAccount, "请求缺少资金帐号(716)"};
inline constexpr RequiredField kCustomerField{comm::kTagCustomer, kCodeMissingCustomer, "请求缺少客户号(605)"};
inline constexpr RequiredField kBankField{comm::kTagBank, kCodeMissingBank, "请求缺少存管银行代码(692)"};

// The field's text in `value`, or the refusal when it is missing or empty.
inline std::optional<Refusal> ReadRequired(const comm::Request& request, const RequiredField& field,
                                           std::string& value) {
  if (RequestText(request, field.tag, value) && !value.empty()) return std::nullopt;
  return Refusal{field.code, field.missing};
}

}  // namespace movara::server
