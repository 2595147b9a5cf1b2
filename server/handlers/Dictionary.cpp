// kFnDictionary: a whole dictionary table, streamed like request 400001 and
// ordered by its code, so that clients may search it by code.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/RowStream.h"
#include "server/handlers/Handlers.h"

#include <array>

namespace movara::server {

namespace {

struct DictionaryTable {
  const char* name;
  const char* order;
};

// tYZZZCS keeps the order its rows were entered in (XH).
constexpr std::array<DictionaryTable, 6> kDictionaryTables = {{
    {"tYZZZCS", "XH"},
    {"tWBJGDM", "JGDM"},
    {"tJGGL", "JGDM"},
    {"tBZ", "BZ"},
    {"tXTDM", "FLDM, DM"},
    {"tGJDM", "GJBM1"},
}};

}  // namespace

Answer HandleDictionary(SessionContext& session, const comm::Request& request) {
  std::string name;
  RequestText(request, comm::kTagTableName, name);
  const DictionaryTable* table = nullptr;
  for (const DictionaryTable& known : kDictionaryTables) {
    if (SameName(known.name, name)) table = &known;
  }
  if (table == nullptr) return Refuse(kCodeUnknownDictionary, "未知的字典表\"" + name + "\"");
  std::string error;
  std::shared_ptr<Database> db = session.Reader(error);
  if (!db) return DatabaseFailure("opening the database for the dictionary", error);
  Statement stmt = db->Prepare(std::string("SELECT * FROM ") + table->name + " ORDER BY " + table->order, error);
  if (!stmt) return DatabaseFailure("reading a dictionary table", error);
  return StreamRows(std::move(db), std::move(stmt), session.engine().noNames, session.engine().Limits());
}

}  // namespace movara::server
