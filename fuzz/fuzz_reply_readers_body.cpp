#include "fuzz/fuzz_reply_readers_body.h"

#include "bankfile/LineReader.h"
#include "bankfile/ReplyReaders.h"
#include "platform/text/Gbk.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using bankfile::ReplyLayout;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Printable ASCII and complete double-byte characters only, nothing to trim.
bool IsStoredClean(std::string_view text) {
  if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) return false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = movara::GbkCharLength(text.substr(pos));
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (length == 1 && (byte < 0x20 || byte >= 0x7F)) return false;
    pos += length;
  }
  return true;
}

long LinesIn(std::string_view text) {
  long lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

void ReadBothWays(ReplyLayout layout, std::string_view text, size_t chunk) {
  CMemRecord whole, chunked;
  whole.Create(bankfile::kConfirmDefinition, 0);
  chunked.Create(bankfile::kConfirmDefinition, 0);
  bankfile::ReplyReader wholeReader(layout, whole);
  bankfile::ReplyReader chunkedReader(layout, chunked);
  {
    bankfile::LineSplitter splitter([&](std::string_view line, bool overlong) { wholeReader.ReadLine(line, overlong); });
    splitter.Feed(text);
    splitter.Finish();
  }
  {
    bankfile::LineSplitter splitter(
        [&](std::string_view line, bool overlong) { chunkedReader.ReadLine(line, overlong); });
    for (size_t pos = 0; pos < text.size(); pos += chunk) splitter.Feed(text.substr(pos, chunk));
    splitter.Finish();
  }

  const bankfile::ReplyCounts& counts = wholeReader.Counts();
  const bankfile::ReplyCounts& again = chunkedReader.Counts();
  Check(counts.lines == again.lines && counts.rows == again.rows && counts.tooFewFields == again.tooFewFields &&
        counts.damaged == again.damaged);
  Check(counts.lines == LinesIn(text));
  Check(counts.lines == counts.rows + counts.tooFewFields + counts.damaged);
  Check(whole.GetCount() == counts.rows && chunked.GetCount() == counts.rows);

  for (int row = 0; row < whole.GetCount(); ++row) {
    Check(std::memcmp(whole.RowData(row), chunked.RowData(row), static_cast<size_t>(whole.GetSize())) == 0);
    const std::string fund = whole.GetString(bankfile::kReplyFundAccount, row);
    const std::string customer = whole.GetString(bankfile::kReplyCustomer, row);
    Check(IsStoredClean(fund) && IsStoredClean(whole.GetString(bankfile::kReplyBankAccount, row)));
    Check(customer == fund.substr(0, movara::GbkCutPoint(fund, 12)));
    Check(whole.GetString(bankfile::kReplyResult, row).empty());
    if (layout == ReplyLayout::Hundsun) {
      Check(whole.GetString(bankfile::kReplyDepositoryAccount, row) == whole.GetString(bankfile::kReplyBankAccount, row));
    }
    if (layout != ReplyLayout::IcbcFailure) Check(IsStoredClean(whole.GetString(bankfile::kReplyDepositoryAccount, row)));
  }
}

}  // namespace

void FuzzReplyReadersOnce(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const ReplyLayout layout : {ReplyLayout::IcbcFailure, ReplyLayout::Hundsun, ReplyLayout::Ccb})
    ReadBothWays(layout, text, chunk);
}
