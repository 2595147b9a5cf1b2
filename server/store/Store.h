#pragma once
// The storage seam: what the handlers, the row stream, the sessions and the
// commands see of a database, whichever engine holds it (server/sqlite/,
// server/postgres/). An engine implements the four interfaces below;
// OpenStore (Factory.h) picks the engine from the database's location.
//
// Statements are written with "?" or "?N" parameters, counted from 1, in
// the portable SQL of schema.sql; an engine whose own syntax differs
// translates them. Texts are UTF-8 both ways.

#include "server/ColumnTypes.h"
#include "server/Refusal.h"
#include "server/shapes/Shape.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {
class ColumnCatalog;
}

namespace movara::server::store {

// Bounds.h, kept out of this header: code compiled with a GBK execution
// character set includes it, and <chrono> does not compile there.
struct StatementBounds;
struct ServerBounds;

// What a step of a statement gave.
enum class Step { Row, Done, Failed };

// Why a statement failed, as far as callers act on it.
enum class Fault {
  None,
  Unique,        // a unique constraint refused the row
  Time,          // a bounded statement ran past its time
  Memory,        // a bounded statement reached its memory bound
  Cancelled,     // a bounded statement's cancel flag was set
  ValueTooLong,  // a text or blob past kMaxValueBytes
  Refused,       // a bounded statement called a function its role may not call
  Other,
};

// One compiled statement. Reads refer to the current row (until the next
// Next()), columns count from 0; NULL reads as "" or 0.
class Query {
 public:
  virtual ~Query() = default;

  virtual void BindText(int index, std::string_view text) = 0;
  virtual void BindInteger(int index, int64_t value) = 0;
  virtual void BindReal(int index, double value) = 0;
  virtual void BindNull(int index) = 0;

  // Row, Done, or Failed with the reason in Error() and Why().
  virtual Step Next() = 0;
  // Ready to run again from the start; the parameters stay bound.
  virtual void Reset() = 0;
  virtual std::string Error() const = 0;
  virtual Fault Why() const = 0;

  virtual int ColumnCount() const = 0;
  virtual std::string ColumnName(int column) const = 0;
  // The result column's type as its table declares it (ColumnTypes.h);
  // false for a column of an expression or of an unusable type.
  virtual bool DeclaredType(int column, ColumnType& type) const = 0;

  virtual std::string_view Text(int column) const = 0;
  virtual int64_t Integer(int column) const = 0;
  virtual double Real(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
};

// A statement that runs under StatementBounds (request 400001, the
// dictionary). Its running time is the sum of its stretches: Next() is
// called only between BeginStretch() and EndStretch() (see Stretch in
// Bounds.h), and the time between stretches, when the client has not yet
// asked for more rows, does not count. It keeps its connection open for as
// long as it lives, so an answer may outlive its session's use of it.
class BoundedQuery : public Query {
 public:
  virtual void BeginStretch() = 0;
  virtual void EndStretch() = 0;
};

// One connection, used by one thread at a time.
class Connection {
 public:
  virtual ~Connection() = default;

  // Null with the reason in `error` when `sql` does not compile.
  virtual std::unique_ptr<Query> Prepare(std::string_view sql, std::string& error) = 0;
  // The same, for the statements every request of a kind runs: compiled
  // once and kept by the connection; reset with its parameters cleared
  // when the returned Query goes. One use of a statement text at a time.
  virtual std::unique_ptr<Query> Reuse(std::string_view sql, std::string& error) = 0;
  // A statement without parameters run under `bounds`.
  virtual std::unique_ptr<BoundedQuery> PrepareBounded(std::string_view sql, const StatementBounds& bounds,
                                                       std::string& error) = 0;
  // Runs one or more statements without parameters or results.
  virtual bool Exec(std::string_view sql, std::string& error) = 0;

  // One write transaction (WriteTransaction.h): a concurrent writer waits
  // for it, never fails halfway through.
  virtual bool BeginWrite(std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;
  virtual void Rollback() = 0;
  // Runs the changes `changes` (bound) in order, each to its end, and
  // commits, in one round trip where the engine can. False with the reason
  // of the first that failed; the last change's Why() says why it failed
  // (a unique key, say), and the transaction is then still open.
  virtual bool CommitAfter(std::span<Query* const> changes, std::string& error) {
    for (Query* change : changes) {
      Step step;
      while ((step = change->Next()) == Step::Row) {
      }
      if (step == Step::Failed) {
        error = change->Error();
        return false;
      }
    }
    return Commit(error);
  }

  // A check the next write transaction begun here must pass, sent with its
  // BEGIN where the engine sends statements ahead, so that it costs no
  // round trip of its own: `check` (bound) runs first, and `verdict` is
  // called with its rows as soon as they are in, before the outcome of any
  // later statement is looked at (with `check` failed, Step::Failed, when
  // it could not run). Once `verdict` returns false, every statement of
  // that transaction fails (Fault::Other) and it commits nothing. The
  // check stays armed until DisarmCheck. False where the engine cannot:
  // the caller then runs the check itself, beforehand.
  using CheckVerdict = std::function<bool(Query& check)>;
  virtual bool ArmCheck(std::unique_ptr<Query> check, CheckVerdict verdict) {
    (void)check;
    (void)verdict;
    return false;
  }
  // Removes the armed check; true when its verdict was given.
  virtual bool DisarmCheck() { return false; }

  // Whether the database holds a table of this name (case-insensitive);
  // false when that cannot be told.
  virtual bool HasTable(std::string_view table) = 0;

  // A wait for another connection's lock ends at once when `flag` reads
  // true (the server is stopping).
  virtual void StopWaitingWhen(const std::atomic<bool>* flag) = 0;

  // True once the connection is gone for good (the database server went
  // away): its owner opens a new one for the next request.
  virtual bool Lost() const = 0;
};

// The connection of one session's statements of request 400001: they see
// only the rows of the permitted branches, and only an admitted statement
// runs: exactly one read-only SELECT over the tables of its data area,
// calling only harmless functions.
class QueryConnection {
 public:
  virtual ~QueryConnection() = default;

  // The branches whose rows the following statements see.
  virtual void SetBranches(const std::vector<std::string>& branches) = 0;
  // The statement of a shape the gate admitted (StatementGate.h): the
  // shape's canonical text with the engine's parameters in its slots, its
  // literals bound to them, compiled and checked once per connection,
  // area (`area` lives as long as the engine) and text, then kept. Null
  // with the reason in `refusal` (Codes.h) when it is not admitted as a
  // read of the tables of `area`.
  virtual std::unique_ptr<BoundedQuery> PrepareShaped(const shapes::Shape& shape, const ColumnCatalog& area,
                                                      const StatementBounds& bounds, Refusal& refusal) = 0;
  // A statement as the client sent it (Admission::FilterOnly, for tests
  // of the walls behind the gate), compiled for this use alone.
  virtual std::unique_ptr<BoundedQuery> PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                       const StatementBounds& bounds, Refusal& refusal) = 0;

  // As Connection::Lost.
  virtual bool Lost() const = 0;
};

// One database. Opening connections may happen on several threads at once.
class Store {
 public:
  virtual ~Store() = default;

  // For messages and the log; never carries a password.
  virtual std::string Location() const = 0;

  // Read-only, with the bounds of clients' statements (the dictionary):
  // logins, session checks, look-ups.
  virtual std::unique_ptr<Connection> OpenReader(std::string& error) = 0;
  // Registrations, deletions, sessions, operators; changes are durable
  // once committed.
  virtual std::unique_ptr<Connection> OpenWriter(std::string& error) = 0;
  virtual std::unique_ptr<QueryConnection> OpenQueries(std::string& error) = 0;

  // Holds the connections opened from now on to `bounds` (Bounds.h).
  virtual void Bound(const ServerBounds& bounds) = 0;
};

}  // namespace movara::server::store
