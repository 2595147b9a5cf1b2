#pragma once
// What the sessions of one engine share: the database path, the options,
// the column catalogs of the data areas and the session tokens.

#include "server/ColumnTypes.h"
#include "server/Engine.h"
#include "server/RowStream.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace movara::server {

struct DataArea {
  std::string name;       // "ACCOUNT", "CUSTOMER"
  ColumnCatalog tables;   // the tables a statement of the area may read
};

// Tokens of logged-in sessions, in memory only. The oldest are forgotten
// once there are too many.
class TokenStore {
 public:
  std::string Issue(const std::string& operatorId);
  bool Find(const std::string& token, std::string& operatorId) const;

 private:
  static constexpr size_t kMaxTokens = 10000;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> operators_;
  std::deque<std::string> order_;
};

struct EngineState {
  std::string path;
  EngineOptions options;
  std::vector<DataArea> areas;
  ColumnCatalog noNames;  // for statements whose columns all carry declared types
  TokenStore tokens;
  std::atomic<bool> stopping{false};

  const DataArea* FindArea(std::string_view name) const;
  StreamLimits Limits() const {
    return {options.packageBytes, std::chrono::milliseconds(std::chrono::seconds(options.statementSeconds)),
            options.statementMemoryBytes, &stopping};
  }
};

}  // namespace movara::server
