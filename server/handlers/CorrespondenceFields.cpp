/*
 * Measures a request's correspondence fields against the column widths the engine holds, and asks
 * tCGYH about the bank code. CheckCorrespondenceFields checks the widths first and turns to a
 * reader connection only once they pass. CheckFieldWidths and UnknownBank also serve a caller that
 * reads the bank in its own query. An empty optional means there is no objection.
 */
#include "server/handlers/CorrespondenceFields.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/RequestFields.h"
#include "server/store/Lookup.h"

#include <array>
#include <string>

namespace movara::server {

namespace {

struct ColumnField {
  int32_t tag;
  const char* column;  // in tCGZHDY
};

constexpr std::array<ColumnField, 5> kFields = {{
    {comm::kTagFundAccount, "ZJZH"},
    {comm::kTagCustomer, "KHH"},
    {comm::kTagBank, "YHDM"},
    {comm::kTagBankAccount, "YHZH"},
    {comm::kTagDepositoryAccount, "CGZH"},
}};

// An integer counts as its decimal digits, with the sign: 1234 takes 4 bytes, -5 takes 2.
size_t WireBytes(const comm::Field& field) {
  return field.kind == comm::Field::Kind::Integer ? std::to_string(field.integer).size() : field.text.size();
}

}  // namespace

std::optional<Refusal> CheckFieldWidths(const SessionContext& session, const comm::Request& request) {
  for (const ColumnField& expected : kFields) {
    const comm::Field* field = request.Find(expected.tag);
    const ColumnType* column = session.engine().correspondences.Find(expected.column);
    // A field absent from the request or a column the engine does not list is passed over, and a
    // length equal to the width still fits.
    if (field == nullptr || column == nullptr || WireBytes(*field) <= static_cast<size_t>(column->width)) continue;
    return Refusal{kCodeFieldTooLong, "字段" + FieldName(expected.tag) + "长" + std::to_string(WireBytes(*field)) +
                                          "字节,超过了" + std::to_string(column->width) + "字节的上限"};
  }
  return std::nullopt;
}

Refusal UnknownBank(std::string_view bank) {
  return Refusal{kCodeUnknownBank, "银行代码" + std::string(bank) + "不是后台登记的存管银行"};
}

std::optional<Refusal> CheckCorrespondenceFields(SessionContext& session, const comm::Request& request) {
  if (std::optional<Refusal> refusal = CheckFieldWidths(session, request)) return refusal;
  std::string bank, error;
  RequestText(request, comm::kTagBank, bank);
  store::Connection* db = session.Reader(error);
  std::unique_ptr<store::Query> row;
  // Without a connection the look-up is skipped and counts as Failed, so that a database fault is
  // not reported as an unknown bank.
  const store::Lookup known = db != nullptr ? store::LookUp(*db, "SELECT 1 FROM tCGYH WHERE YHDM = ?", {bank}, row, error)
                                            : store::Lookup::Failed;
  switch (known) {
    case store::Lookup::Found: return std::nullopt;
    case store::Lookup::Failed: return Refusal{kCodeDatabase, "后台数据库操作失败,请稍后再试或联系管理员"};
    case store::Lookup::Missing: break;
  }
  return UnknownBank(bank);
}

}  // namespace movara::server
