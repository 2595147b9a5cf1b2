// kFnDictionary: a whole dictionary table, streamed like request 400001 and
// ordered by its code, so that clients may search it by code (tYZZZCS and
// tBZ in the order their rows were entered). A table the database lacks is
// refused as such.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/RowStream.h"
#include "server/handlers/Handlers.h"

#include <array>

namespace movara::server {

namespace {

struct DictionaryTable {
  const char* name;
  const char* order;
};

// tYZZZCS and tBZ keep the order their rows were entered in (XH).
constexpr std::array<DictionaryTable, 6> kDictionaryTables = {{
    {"tYZZZCS", "XH"},
    {"tWBJGDM", "JGDM"},
    {"tJGGL", "JGDM"},
    {"tBZ", "XH"},
    {"tXTDM", "FLDM, DM"},
    {"tGJDM", "GJBM1"},
}};

}  // namespace

void LogMissingDictionaryTables(store::Connection& db) {
  for (const DictionaryTable& table : kDictionaryTables) {
    if (!db.HasTable(table.name)) {
      LogLine(std::string("dictionary table ") + table.name + " is missing from the database");
    }
  }
}

Answer HandleDictionary(SessionContext& session, const comm::Request& request) {
  std::string name;
  RequestText(request, comm::kTagTableName, name);
  const DictionaryTable* table = nullptr;
  for (const DictionaryTable& known : kDictionaryTables) {
    if (SameName(known.name, name)) table = &known;
  }
  if (table == nullptr) return Refuse(kCodeUnknownDictionary, "未知的字典表\"" + name + "\"");
  std::string error;
  store::Connection* db = session.Reader(error);
  if (db == nullptr) return DatabaseFailure("opening the database for the dictionary", error);
  const StreamLimits limits = session.engine().Limits();
  std::unique_ptr<store::BoundedQuery> query = db->PrepareBounded(
      std::string("SELECT * FROM ") + table->name + " ORDER BY " + table->order, limits.bounds, error);
  if (!query && !db->HasTable(table->name)) {
    return Refuse(kCodeDictionaryMissing, std::string("后台数据库中没有字典表") + table->name);
  }
  if (!query) return DatabaseFailure("reading a dictionary table", error);
  return StreamRows(std::move(query), session.engine().noNames, limits);
}

}  // namespace movara::server
