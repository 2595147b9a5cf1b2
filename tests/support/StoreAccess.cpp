/*
 * Runs SQL on a store opened afresh for each call, through a writer for ExecOn and a reader for
 * RowsOf. Each step runs only if the one before it succeeded, and store, connection and query are
 * released in reverse order on return.
 */
#include "tests/support/StoreAccess.h"

#include "server/store/Factory.h"

namespace movara::test {

namespace store = movara::server::store;

bool ExecOn(const std::string& location, const std::string& sql, std::string& error) {
  std::shared_ptr<store::Store> database = store::OpenStore(location, error);
  std::unique_ptr<store::Connection> db = database ? database->OpenWriter(error) : nullptr;
  return db && db->Exec(sql, error);
}

bool RowsOf(const std::string& location, const std::string& sql, TextRows& rows, std::string& error) {
  std::shared_ptr<store::Store> database = store::OpenStore(location, error);
  std::unique_ptr<store::Connection> db = database ? database->OpenReader(error) : nullptr;
  std::unique_ptr<store::Query> query = db ? db->Prepare(sql, error) : nullptr;
  if (!query) return false;
  rows.clear();
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int column = 0; column < query->ColumnCount(); ++column) row.emplace_back(query->Text(column));
  }
  // Rows read before a failure stay in rows, so callers must heed the result.
  if (step == store::Step::Failed) error = query->Error();
  return step == store::Step::Done;
}

}  // namespace movara::test
