#pragma once
// What the sessions of one engine share: the database, the options,
// the column catalogs of the data areas, the statement gate, the sessions
// its connections carry, the login throttle and the connections logins
// read with.

#include "server/ColumnTypes.h"
#include "server/Engine.h"
#include "server/LoginThrottle.h"
#include "server/ReaderPool.h"
#include "server/RowStream.h"
#include "server/SessionTokens.h"
#include "server/StatementGate.h"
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
  // Connections the logins of all peers share (a look-up takes well under
  // a millisecond; the password check itself needs none).
  static constexpr size_t kLoginReaders = 2;

  std::shared_ptr<store::Store> store;
  EngineOptions options;
  std::vector<DataArea> areas;
  ColumnCatalog noNames;  // for statements whose columns all carry declared types
  ColumnCatalog correspondences;  // tCGZHDY: the widths of the fields of 203306 and 203307
  StatementGate gate;             // what request 400001 runs
  CarriedSessions carried;
  LoginThrottle throttle;
  ReaderPool logins{kLoginReaders};
  std::atomic<bool> stopping{false};

  int64_t IdleMs() const { return int64_t{options.idleSeconds} * 1000; }

  const DataArea* FindArea(std::string_view name) const;
  StreamLimits Limits() const {
    return {options.packageBytes,
            {std::chrono::milliseconds(options.statementMilliseconds), options.statementMemoryBytes, &stopping}};
  }
};

}  // namespace movara::server
