#include "fuzz/fuzz_reply_readers_body.h"

#include "bankfile/LineReader.h"
#include "bankfile/ReplyReaders.h"
#include "platform/text/Gbk.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// A line of the input as the splitter must hand it on: the bytes up to a
// line feed (the last line may lack it) less one carriage return before
// it, or nothing when that is longer than a line may be.
struct Line {
  std::string_view bytes;
  bool overlong = false;
};

std::vector<Line> LinesOf(std::string_view text) {
  std::vector<Line> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool overlong = line.size() > bankfile::kMaxLineBytes;
    lines.push_back({overlong ? std::string_view() : line, overlong});
    start = end + 1;
  }
  return lines;
}

// The splitter must hand on exactly `lines`, whether the text comes whole
// or in chunks of `chunk` bytes.
void CheckSplit(std::string_view text, size_t chunk, const std::vector<Line>& lines) {
  size_t next = 0;
  bankfile::LineSplitter splitter([&](std::string_view line, bool overlong) {
    Check(next < lines.size() && lines[next].overlong == overlong && lines[next].bytes == line);
    ++next;
  });
  for (size_t pos = 0; pos < text.size(); pos += chunk) splitter.Feed(text.substr(pos, chunk));
  splitter.Finish();
  Check(next == lines.size());
}

void CheckRead(ReplyLayout layout, CMemRecord& record, const std::vector<Line>& lines) {
  bankfile::ReplyReader reader(layout, record);
  for (const Line& line : lines) reader.ReadLine(line.bytes, line.overlong);

  const bankfile::ReplyCounts& counts = reader.Counts();
  Check(counts.lines == static_cast<long>(lines.size()));
  Check(counts.lines == counts.rows + counts.tooFewFields + counts.damaged);
  Check(record.GetCount() == counts.rows);

  // Fields by position, looked up once; a field the layout lacks reads empty.
  const auto fieldOf = [&](const char* name) { return record.FindIndex(name); };
  const auto text = [&](int field, int row) { return field >= 0 ? record.GetStringAt(field, row) : std::string(); };
  const int fundField = fieldOf(bankfile::kReplyFundAccount);
  const int customerField = fieldOf(bankfile::kReplyCustomer);
  const int bankField = fieldOf(bankfile::kReplyBankAccount);
  const int depositoryField = fieldOf(bankfile::kReplyDepositoryAccount);
  const int resultField = fieldOf(bankfile::kReplyResult);
  Check(fundField >= 0 && customerField >= 0 && resultField >= 0);
  for (int row = 0; row < record.GetCount(); ++row) {
    const std::string fund = text(fundField, row);
    const std::string bank = text(bankField, row);
    const std::string depository = text(depositoryField, row);
    Check(IsStoredClean(fund) && IsStoredClean(bank));
    Check(text(customerField, row) == fund.substr(0, movara::GbkCutPoint(fund, 12)));
    Check(text(resultField, row).empty());
    if (layout == ReplyLayout::Hundsun) Check(depository == bank);
    if (layout != ReplyLayout::IcbcFailure) Check(IsStoredClean(depository));
  }
}

}  // namespace

void FuzzReplyReadersOnce(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Line> lines = LinesOf(text);
  CheckSplit(text, text.size() + 1, lines);
  CheckSplit(text, chunk, lines);

  // ICBC's failure file is read into the confirmation's record set, which
  // the reader empties; the reply readers define theirs anew.
  static CMemRecord confirm;
  if (!confirm.IsDefined()) confirm.Create(bankfile::kConfirmDefinition, 0);
  CheckRead(ReplyLayout::IcbcFailure, confirm, lines);
  for (const ReplyLayout layout : {ReplyLayout::Hundsun, ReplyLayout::Ccb}) {
    CMemRecord record;
    CheckRead(layout, record, lines);
  }
}
