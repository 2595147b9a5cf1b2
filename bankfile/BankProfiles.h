#pragma once
// The depository banks, one profile each: everything the module does
// differently from one bank to another, in one table. The panel offers the
// banks in the table's order; the export command writes a bank's export in
// its layout; the confirmation dialog reads its answer file and sends its
// confirmation; the demo data assigns correspondences among them. A bank
// whose layout is already there takes one row; a new layout takes its file
// too (README.md, "How to add a bank"). Texts are GBK.

#include "bankfile/ExportLayout.h"
#include "bankfile/ReplyReaders.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace bankfile {

// The bank's answer to its migration file and the dialog it is picked in.
struct AnswerFile {
  ReplyLayout layout;
  FileChoice choice;
  const char* kind;  // in "打开%s:%s失败" (the kind, the path)
};

// One request field of a confirmation, taken from the row's field `field`
// of the answer's record set; null: the bank's code.
struct RequestField {
  int32_t tag;
  const char* field;
};

// What "确定" of the confirmation dialog sends for each row of the answer,
// once the operator has said Yes to `question`.
struct Confirmation {
  const char* question;
  int32_t function;  // 203306 registers, 203307 deletes
  std::span<const RequestField> fields;
  // Said when the operator cancels the loop: %ld the rows the back-end
  // took, %ld the rows not sent.
  const char* cancelled;
};

struct BankProfile {
  const char* code;  // as the back-end writes it, compared exactly
  const char* name;
  // The layout of its export; null: the bank takes no export yet.
  const ExportLayout* layout;
  // Its export registers each customer's correspondence (203306) before
  // writing the customer's lines.
  bool registersOnExport;
  // Its answer file; null: the confirmation dialog opens empty.
  const AnswerFile* answer;
  // null: "确定" sends nothing.
  const Confirmation* confirmation;
};

// Every depository bank, in the order the panel lists them.
std::span<const BankProfile> BankProfiles();
// The bank of `code`; null when there is none.
const BankProfile* FindBankProfile(std::string_view code);

}  // namespace bankfile
