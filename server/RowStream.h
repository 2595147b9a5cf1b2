#pragma once
// The streamed answer of a SELECT (request 400001 and the dictionary): a
// first package with the structure (1818 the field count, 1815 the
// definition string), then packages of tag 1 holding whole rows in the
// record-set byte layout, about `packageBytes` each. Rows are read from the
// statement only as packages are asked for, so a large result is never held
// whole.

#include "platform/comm/Service.h"
#include "server/ColumnTypes.h"
#include "server/Database.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace movara::server {

struct StreamLimits {
  size_t packageBytes = 64 * 1024;
  // Time the statement may spend running (waiting for the client to ask
  // for the next package does not count).
  std::chrono::milliseconds runTime{60000};
  // Memory the statement may hold, its temporary storage included.
  size_t memoryBytes = 256u << 20;
  // Set: the statement ends at once (the server is stopping).
  const std::atomic<bool>* cancel = nullptr;
};

// `names` gives the types of result columns without a declared type
// (ColumnTypes.h). A refusal when the result columns form no structure.
// `db` is the connection of `stmt`; the answer keeps it open.
std::unique_ptr<comm::AnswerStream> StreamRows(std::shared_ptr<Database> db, Statement stmt,
                                               const ColumnCatalog& names, const StreamLimits& limits);

}  // namespace movara::server
