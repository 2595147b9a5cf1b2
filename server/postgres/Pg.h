#pragma once
// libpq handles owned by RAII wrappers, and commands run asynchronously so
// that a wait for the database ends when the server stops or a deadline
// passes (a cancel request is sent, and the command's result tells).

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server::postgres {

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

struct ConnFinish {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;

using Clock = std::chrono::steady_clock;

// SQLSTATEs the engine acts on.
inline constexpr std::string_view kUniqueViolation = "23505";
inline constexpr std::string_view kQueryCanceled = "57014";

// True when the connection is gone, or, idle, has been closed by the
// server (whose last words wait on the socket).
bool ClosedByServer(PGconn* conn);

// The SQLSTATE of a failed result; empty for none.
std::string_view SqlState(const PGresult* result);
// The failure's primary message (or the connection's, without a result),
// on one line.
std::string ErrorText(const PGconn* conn, const PGresult* result);
// A result of a command that worked (with or without rows).
bool Succeeded(const PGresult* result);

// When to give up waiting for a command: `stop` reads true (may be null),
// or `deadline` passes.
struct Patience {
  const std::atomic<bool>* stop = nullptr;
  Clock::time_point deadline = Clock::time_point::max();
};

// How a command sent with PQsend* ended.
struct Outcome {
  Result result;          // the first failure, else the last result; null when the connection failed
  bool cancelled = false; // a cancel request was sent (stop or deadline)
  bool stopped = false;   // ... because `stop` read true
};

// Collects the results of the command sent last, sending a cancel request
// when patience runs out, and returns once the connection is idle again.
Outcome Await(PGconn* conn, const Patience& patience);

// Waits until the next result of the command under way can be taken
// (PQgetResult would not block), sending a cancel request when patience
// runs out, once: `outcome` tells whether it did (its result is left
// alone). False when the connection broke.
bool AwaitResult(PGconn* conn, const Patience& patience, Outcome& outcome);

// Reads and drops the results of the command under way, as they come,
// until its end (once a cancel request is sent: PostgreSQL acts on it only
// when it has sent what it was sending, so that must be read). Returns
// with the connection idle or broken.
void Drain(PGconn* conn);
// Ends the command under way without reading the rest of its rows: what
// has arrived is dropped, and unless that was the end, a cancel request is
// sent and the command drained.
void Abandon(PGconn* conn);

// Sends `sql` (one or more statements of our own, without parameters) and
// awaits it.
Outcome Run(PGconn* conn, std::string_view sql, const Patience& patience = {});
// The same, with text parameters (NULL for a null entry), through the
// extended protocol: one statement only.
Outcome RunWith(PGconn* conn, std::string_view sql, const std::vector<const char*>& values,
                const Patience& patience = {});

// Run or RunWith that succeeded; false with the reason in `error`.
bool Check(PGconn* conn, const Outcome& outcome, std::string& error);
// A COMMIT that committed; false with the reason in `error`.
bool Committed(PGconn* conn, const Outcome& outcome, std::string& error);

// A name or a literal quoted for a statement.
std::string QuotedName(PGconn* conn, std::string_view name);
std::string QuotedLiteral(PGconn* conn, std::string_view text);

}  // namespace movara::server::postgres
