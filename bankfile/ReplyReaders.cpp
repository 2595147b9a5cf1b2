#include "bankfile/ReplyReaders.h"

#include "platform/text/Gbk.h"
#include "platform/text/Split.h"
#include "platform/text/Trim.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace bankfile {

extern const char kReplyCustomer[] = "客户号";
extern const char kReplyCustomerName[] = "客户姓名";
extern const char kReplyFundAccount[] = "资金帐号";
extern const char kReplyBankAccount[] = "银行帐号";
extern const char kReplyDepositoryAccount[] = "存管帐号";
extern const char kReplyResult[] = "处理结果";
extern const char kConfirmDefinition[] = "客户号[C12],客户姓名[C16],资金帐号[C14],银行帐号[C30],处理结果[C255]";

namespace {

constexpr size_t kCustomerBytes = 12;

struct LayoutSpec {
  const char* definition;  // null: the record set keeps its own
  size_t minFields;
  // Field numbers in the line, from 1; 0 where the layout has none.
  size_t fundAccount;
  size_t customerName;
  size_t bankAccount;
  size_t depositoryAccount;
};

const LayoutSpec& SpecOf(ReplyLayout layout) {
  static const std::array<LayoutSpec, 3> kSpecs{{
      {nullptr, 17, 4, 6, 8, 0},
      {"客户号[C12],资金帐号[C14],存管帐号[C30],银行帐号[C30],处理结果[C255]", 2, 1, 0, 2, 2},
      {"客户号[C12],资金帐号[C14],存管帐号[C30],处理结果[C255]", 4, 3, 0, 0, 1},
  }};
  return kSpecs[static_cast<size_t>(layout)];
}

// Printable ASCII; with complete double-byte characters, clean GBK text.
bool IsCleanByte(char byte) { return byte >= 0x20 && byte < 0x7F; }

// Every byte printable ASCII, looked at eight at a time: no high bit, no
// byte below 0x20, no 0x7F. (x - n * kOnes) & ~x & kHigh is non-zero
// exactly when some byte of x (each below 0x80) is below n.
bool IsPrintableAscii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const auto anyBelow = [](uint64_t x, uint64_t n) { return ((x - n * kOnes) & ~x & kHigh) != 0; };
  size_t pos = 0;
  for (uint64_t word; pos + sizeof word <= text.size(); pos += sizeof word) {
    std::memcpy(&word, text.data() + pos, sizeof word);
    if ((word & kHigh) != 0 || anyBelow(word, 0x20) || anyBelow(word ^ (0x7F * kOnes), 1)) return false;
  }
  for (; pos < text.size(); ++pos) {
    if (!IsCleanByte(text[pos])) return false;
  }
  return true;
}

// Bytes of the clean character at text[pos], 0 when the byte there is not
// clean. Only a byte above ASCII can start a double-byte character.
size_t CleanCharLength(std::string_view text, size_t pos) {
  if (IsCleanByte(text[pos])) return 1;
  return movara::GbkCharLength(text.substr(pos)) == 2 ? 2 : 0;
}

bool IsCleanGbk(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = CleanCharLength(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// `text` with each byte that is not clean GBK replaced by "?".
void Mend(std::string_view text, std::string& out) {
  out.clear();
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = CleanCharLength(text, pos);
    if (length == 0) {
      out += '?';
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
}

}  // namespace

ReplyReader::ReplyReader(ReplyLayout layout, CMemRecord& record)
    : m_minFields(SpecOf(layout).minFields), m_record(record) {
  const LayoutSpec& spec = SpecOf(layout);
  if (spec.definition) {
    m_record.Empty();
    m_record.Create(spec.definition, 0);
  } else {
    m_record.Zap();
  }
  // Fields no target fills stay empty in every row; a target's field is
  // written whole (padded) for each row appended.
  m_row.assign(static_cast<size_t>(std::max(0, m_record.GetSize())), 0);

  using Use = Target::Use;
  AddTarget(spec.fundAccount, kReplyFundAccount, Use::Sent);
  AddTarget(spec.bankAccount, kReplyBankAccount, Use::Sent);
  AddTarget(spec.depositoryAccount, kReplyDepositoryAccount, Use::Sent);
  AddTarget(spec.fundAccount, kReplyCustomer, Use::Customer);
  AddTarget(spec.customerName, kReplyCustomerName, Use::Shown);
}

void ReplyReader::AddTarget(size_t number, const char* name, Target::Use use) {
  if (number == 0) return;
  const int index = m_record.FindIndex(name);
  const movara::FieldDef* field = index >= 0 ? &m_record.Layout().fields[static_cast<size_t>(index)] : nullptr;
  m_targets.push_back({number - 1, field, use});
}

void ReplyReader::ReadLine(std::string_view line, bool overlong) {
  ++m_counts.lines;
  if (overlong) {
    ++m_counts.damaged;
    return;
  }
  // Most lines are printable ASCII throughout: then no byte needs a look of
  // its own, neither to split the line nor to check a value.
  const bool printable = IsPrintableAscii(line);
  if (printable) {
    SplitAsciiByChar(line, m_pieces, '|');
  } else {
    SplitStrByChar(line, m_pieces, '|');
  }
  // The layouts end every field with "|": that last one opens no field.
  if (m_pieces.size() > 1 && m_pieces.back().empty()) m_pieces.pop_back();
  if (m_pieces.size() < m_minFields) {
    ++m_counts.tooFewFields;
    return;
  }
  for (const Target& target : m_targets) {
    if (!Take(target, movara::TrimRight(m_pieces[target.piece], movara::kWhiteSpace), printable)) {
      ++m_counts.damaged;
      return;
    }
  }
  if (m_record.Append(m_row.data(), true)) ++m_counts.rows;
}

bool ReplyReader::Take(const Target& target, std::string_view value, bool printable) {
  switch (target.use) {
    case Target::Use::Sent:
      if (target.field && value.size() > static_cast<size_t>(target.field->width)) return false;
      if (!printable && !IsCleanGbk(value)) return false;
      break;
    case Target::Use::Customer:
      value = value.substr(0, printable ? kCustomerBytes : movara::GbkCutPoint(value, kCustomerBytes));
      break;
    case Target::Use::Shown:
      if (printable) break;
      Mend(value, m_mended);
      value = m_mended;
      break;
  }
  if (target.field) movara::PutText(m_row.data(), *target.field, value);
  return true;
}

ReadStatus ReadReplyFile(ReplyLayout layout, const std::string& path, CMemRecord& record, ReplyCounts& counts) {
  ReplyReader reader(layout, record);
  const ReadStatus status =
      ReadFileLines(path, [&reader](std::string_view line, bool overlong) { reader.ReadLine(line, overlong); });
  counts = reader.Counts();
  return status;
}

}  // namespace bankfile
