#pragma once
// The streamed answer of a SELECT (request 400001 and the dictionary): a
// first package with the structure (1818 the field count, 1815 the
// definition string), then packages of tag 1 holding whole rows in the
// record-set byte layout, about `packageBytes` each. Rows are read from the
// statement only as packages are asked for, so a large result is never held
// whole; the statement runs under its bounds only while a package fills.

#include "platform/comm/Service.h"
#include "server/ColumnTypes.h"
#include "server/store/Bounds.h"
#include "server/store/Store.h"

#include <cstddef>
#include <memory>

namespace movara::server {

struct StreamLimits {
  size_t packageBytes = 64 * 1024;
  store::StatementBounds bounds;
};

// `names` gives the types of result columns without a declared type
// (ColumnTypes.h). A refusal when the result columns form no structure.
std::unique_ptr<comm::AnswerStream> StreamRows(std::unique_ptr<store::BoundedQuery> query, const ColumnCatalog& names,
                                               const StreamLimits& limits);

}  // namespace movara::server
