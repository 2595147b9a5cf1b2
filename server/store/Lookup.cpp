/*
 * Binds values to a query's parameters in order and steps it. Run goes on to the end and discards
 * the rows, while LookUp takes one step and leaves the query with the caller.
 */
#include "server/store/Lookup.h"

namespace movara::server::store {

void Value::Bind(Query& query, int index) const {
  switch (kind_) {
    case Kind::Null: query.BindNull(index); break;
    case Kind::Text: query.BindText(index, text_); break;
    case Kind::Integer: query.BindInteger(index, integer_); break;
    case Kind::Real: query.BindReal(index, real_); break;
  }
}

void BindAll(Query& query, std::initializer_list<Value> values) {
  // Parameters count from 1: the values {"a", 7} put "a" in parameter 1 and 7 in parameter 2.
  int index = 1;
  for (const Value& value : values) value.Bind(query, index++);
}

bool Run(Query& query, std::initializer_list<Value> values, std::string& error) {
  // The query may have run before with other values, so the reset comes before the binding.
  query.Reset();
  BindAll(query, values);
  Step step;
  while ((step = query.Next()) == Step::Row) {
  }
  if (step == Step::Failed) {
    error = query.Error();
    return false;
  }
  return true;
}

bool Run(Connection& db, std::string_view sql, std::initializer_list<Value> values, std::string& error) {
  std::unique_ptr<Query> query = db.Reuse(sql, error);
  return query && Run(*query, values, error);
}

Lookup LookUp(Connection& db, std::string_view sql, std::initializer_list<Value> values,
              std::unique_ptr<Query>& row, std::string& error) {
  // The query is handed over before it is stepped, so the caller holds it for Missing and Failed
  // too.
  row = db.Reuse(sql, error);
  if (!row) return Lookup::Failed;
  BindAll(*row, values);
  switch (row->Next()) {
    case Step::Row: return Lookup::Found;
    case Step::Done: return Lookup::Missing;
    case Step::Failed: break;
  }
  error = row->Error();
  return Lookup::Failed;
}

}  // namespace movara::server::store
