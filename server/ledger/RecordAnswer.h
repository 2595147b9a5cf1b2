#pragma once
// A streamed answer of rows the server makes itself (the ledger's parts),
// laid out as RowStream.h lays out a statement's: a first package with the
// structure, then packages of whole rows of about `packageBytes`. Rows are
// asked for as packages fill, so a long answer is never held whole.

#include "platform/comm/Service.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

// Fills the next row's cells (UTF-8 texts in the fields' order, numbers
// as digits) and returns true; false once there are no more.
using RowSource = std::function<bool(std::vector<std::string>& cells)>;
// The outcome once the rows have ended: success, or the failure that
// ended them.
using RowsEnd = std::function<comm::Outcome()>;

// `definition` as a record set takes it, with UTF-8 field names.
std::unique_ptr<comm::AnswerStream> StreamRecord(std::string_view definition, RowSource next, RowsEnd end,
                                                 size_t packageBytes);

}  // namespace movara::server
