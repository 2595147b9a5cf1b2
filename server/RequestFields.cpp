/*
 * Checks the text fields of a request byte by byte as GBK and words the refusal for the first
 * fault. CheckRequestTexts walks the fields in order, FirstFault finds the position and kind of
 * the fault, and FieldName puts the field's name in front.
 */
#include "server/RequestFields.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace movara::server {

namespace {

struct NamedField {
  int32_t tag;
  const char* holds;  // UTF-8
};

constexpr std::array<NamedField, 10> kNamedFields = {{
    {comm::kTagFundAccount, "资金帐号"},
    {comm::kTagCustomer, "客户号"},
    {comm::kTagBank, "存管银行代码"},
    {comm::kTagBankAccount, "银行帐号"},
    {comm::kTagNoBankAccount, "无银行帐号"},
    {comm::kTagDepositoryAccount, "存管帐号"},
    {comm::kTagStatement, "SQL语句"},
    {comm::kTagDataArea, "数据区"},
    {comm::kTagOperator, "操作员"},
    {comm::kTagTableName, "字典表名"},
}};

// Blanks of a statement's text.
bool IsStatementBlank(unsigned char byte) { return byte == '\t' || byte == '\n' || byte == '\r'; }

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// What is wrong at the first byte of `text` that may not stand there, as
// "第N字节...", or empty when nothing is.
std::string FirstFault(std::string_view text, bool blanksAllowed) {
  // Positions are reported from 1 and count bytes, not characters: a NUL after one two-byte
  // character is reported at byte 3.
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const std::string at = "第" + std::to_string(pos + 1) + "字节";
    if (byte == 0) return at + "是NUL字节";
    if ((byte < 0x20 || byte == 0x7F) && !(blanksAllowed && IsStatementBlank(byte))) {
      return at + "是控制字符" + Hex(byte);
    }
    // The whole character is skipped at once, because the second byte of a GBK character can have
    // an ASCII value and must not be judged by itself. A length of 0 has to return here, or the
    // loop would never advance.
    const size_t length = byte < 0x80 ? 1 : GbkValidCharLength(text.substr(pos));
    if (length == 0) return at + "起不是有效的GBK字符(" + Hex(byte) + ")";
    pos += length;
  }
  return {};
}

}  // namespace

std::string FieldName(int32_t tag) {
  for (const NamedField& field : kNamedFields) {
    if (field.tag == tag) return std::to_string(tag) + "(" + field.holds + ")";
  }
  return std::to_string(tag);
}

std::optional<Refusal> CheckRequestTexts(const comm::Request& request) {
  for (const comm::Field& field : request.fields) {
    // The tag also decides about blanks: a tab passes in a statement but is a control character
    // elsewhere.
    if (field.kind != comm::Field::Kind::Text || field.tag == comm::kTagPassword) continue;
    const std::string fault = FirstFault(field.text, field.tag == comm::kTagStatement);
    if (!fault.empty()) return Refusal{kCodeFieldMalformed, "字段" + FieldName(field.tag) + fault};
  }
  return std::nullopt;
}

}  // namespace movara::server
