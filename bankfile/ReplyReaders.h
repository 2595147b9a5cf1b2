#pragma once
// The banks' answers to a migration file, read into record sets: ICBC's
// failure file (its batch lines echoed back), the reply file of the banks
// served by the Hundsun interface layout, and CCB's reply file. Each line
// is split at "|" (walking GBK characters, so a trail byte 0x7C stays
// inside its character); a "|" ending the line adds no field. Lines with
// too few fields are passed over. The values taken lose their trailing
// white space; the customer number is the first 12 bytes of the fund
// account, cut at a character boundary.
//
// Outside input is never trusted: a line is skipped, and counted as
// damaged, when it is longer than kMaxLineBytes or when a value that is
// sent to the back-end (fund account, bank or depository account) holds a
// control character or bytes that are not GBK, or is longer than its
// record-set field (a cut account would name another account). The
// customer name, only shown, keeps its place with each bad byte replaced
// by "?" and is cut to its field.

#include "bankfile/LineReader.h"
#include "platform/record/FieldDef.h"
#include "platform/record/StdRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace bankfile {

enum class ReplyLayout {
  IcbcFailure,  // fields 4 fund account, 6 name, 8 bank account; at least 17 fields
  Hundsun,      // fields 1 fund account, 2 depository account; at least 2
  Ccb,          // fields 1 depository account, 3 fund account; at least 4
};

// Field names of the reply record sets (GBK).
extern const char kReplyCustomer[];           // 客户号
extern const char kReplyCustomerName[];       // 客户姓名
extern const char kReplyFundAccount[];        // 资金帐号
extern const char kReplyBankAccount[];        // 银行帐号
extern const char kReplyDepositoryAccount[];  // 存管帐号
extern const char kReplyResult[];             // 处理结果
// The definition the confirmation dialog opens with; ICBC's failure file
// is read into it.
extern const char kConfirmDefinition[];

struct ReplyCounts {
  long lines = 0;
  long rows = 0;
  long tooFewFields = 0;  // headers, trailers, empty lines
  long damaged = 0;       // see above
};

class ReplyReader {
 public:
  // Prepares `record` for the layout: ICBC's failure file keeps the
  // record set's definition and removes its rows; the reply files define it
  // anew.
  ReplyReader(ReplyLayout layout, CMemRecord& record);

  // One line without its line end; `overlong` as LineSink gives it.
  void ReadLine(std::string_view line, bool overlong = false);
  const ReplyCounts& Counts() const { return m_counts; }

 private:
  // One record-set field filled from one field of the line.
  struct Target {
    enum class Use {
      Sent,      // taken as it stands, or the line is damaged
      Customer,  // the first bytes of the fund account
      Shown,     // mended and cut to the field
    };
    size_t piece;                   // 0-based field of the line
    const movara::FieldDef* field;  // null when the record set has no such field
    Use use;
  };
  void AddTarget(size_t number, const char* name, Target::Use use);
  // `printable`: the whole line is printable ASCII, so the value is clean.
  bool Take(const Target& target, std::string_view value, bool printable);

  size_t m_minFields;
  CMemRecord& m_record;
  std::vector<Target> m_targets;  // a row is appended once every target has taken its value
  std::vector<std::string_view> m_pieces;
  std::vector<char> m_row;
  std::string m_mended;
  ReplyCounts m_counts;
};

// Prepares `record`, then reads the file at `path` (GBK, see ReadFileLines)
// into it.
ReadStatus ReadReplyFile(ReplyLayout layout, const std::string& path, CMemRecord& record, ReplyCounts& counts);

}  // namespace bankfile
