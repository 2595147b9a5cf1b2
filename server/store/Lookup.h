#pragma once
// Helpers over the seam for the statements the handlers write most: a
// change run to its end, and a look-up of at most one row.

#include "server/store/Store.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace movara::server::store {

// One parameter of a statement. Holds a view: the text must outlive the
// binding call.
class Value {
 public:
  Value(std::nullptr_t) {}
  Value(std::string_view text) : kind_(Kind::Text), text_(text) {}
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  Value(int value) : kind_(Kind::Integer), integer_(value) {}
  Value(int64_t value) : kind_(Kind::Integer), integer_(value) {}
  Value(double value) : kind_(Kind::Real), real_(value) {}

  void Bind(Query& query, int index) const;

 private:
  enum class Kind { Null, Text, Integer, Real } kind_ = Kind::Null;
  std::string_view text_;
  int64_t integer_ = 0;
  double real_ = 0;
};

// Binds `values` to parameters 1, 2, ...
void BindAll(Query& query, std::initializer_list<Value> values);

// Runs `query` (reset first) with `values` to its end; false with the
// reason when it fails (query.Why() tells a unique violation).
bool Run(Query& query, std::initializer_list<Value> values, std::string& error);
// Compiles (Connection::Reuse) and runs a change.
bool Run(Connection& db, std::string_view sql, std::initializer_list<Value> values, std::string& error);

enum class Lookup { Found, Missing, Failed };

// The first row of a statement (compiled with Connection::Reuse) with
// `values`: Found with the row readable in `row` (until `row` goes),
// Missing when there is none, Failed with the reason in `error`.
Lookup LookUp(Connection& db, std::string_view sql, std::initializer_list<Value> values,
              std::unique_ptr<Query>& row, std::string& error);

}  // namespace movara::server::store
