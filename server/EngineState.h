#pragma once
// What the sessions of one engine share: the database, the options,
// the column catalogs of the data areas, the sessions its connections
// carry and the login throttle.

#include "server/ColumnTypes.h"
#include "server/Engine.h"
#include "server/LoginThrottle.h"
#include "server/RowStream.h"
#include "server/SessionTokens.h"
#include "server/store/Store.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

struct DataArea {
  std::string name;       // "ACCOUNT", "CUSTOMER"
  ColumnCatalog tables;   // the tables a statement of the area may read
};

struct EngineState {
  std::shared_ptr<store::Store> store;
  EngineOptions options;
  std::vector<DataArea> areas;
  ColumnCatalog noNames;  // for statements whose columns all carry declared types
  ColumnCatalog correspondences;  // tCGZHDY: the widths of the fields of 203306 and 203307
  CarriedSessions carried;
  LoginThrottle throttle;
  std::atomic<bool> stopping{false};

  int64_t IdleMs() const { return int64_t{options.idleSeconds} * 1000; }

  const DataArea* FindArea(std::string_view name) const;
  StreamLimits Limits() const {
    return {options.packageBytes,
            {std::chrono::milliseconds(options.statementMilliseconds), options.statementMemoryBytes, &stopping}};
  }
};

}  // namespace movara::server
