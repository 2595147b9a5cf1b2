/*
 * Runs commands on a libpq connection without blocking in libpq, so that a stop flag or deadline
 * can end the wait. Run and RunWith send and then call Await, which takes every result through
 * AwaitResult until libpq returns null; only then can the connection carry another command. Check
 * and Committed turn the Outcome into a bool and an error text. Drain and Abandon end a command
 * whose remaining results are not wanted.
 */
#include "server/postgres/Pg.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace movara::server::postgres {

namespace {

// How often a wait looks at its stop flag.
constexpr std::chrono::milliseconds kStopPoll{50};

// Trailing newlines and spaces go, and inner newlines become spaces, so "a\nb\n" gives "a b".
std::string OneLine(const char* text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// PQcancel only delivers the request, over a connection of its own. The command still ends with a
// result on conn, which the caller must read.
void SendCancel(PGconn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) return;
  char ignored[256];
  PQcancel(cancel, ignored, sizeof ignored);
  PQfreeCancel(cancel);
}

// Waits until the socket has input, the stop flag is set or the deadline
// passes; false when the connection broke.
bool WaitForInput(PGconn* conn, const Patience& patience) {
  const int socket = PQsocket(conn);
  if (socket < 0) return false;
  pollfd fd{socket, POLLIN, 0};
  const auto now = Clock::now();
  // The wait is cut into slices, 50 ms with a stop flag and at most 1000 ms without, and the
  // caller loops. True therefore does not promise input, only that waiting may go on.
  auto wait = patience.stop ? kStopPoll : std::chrono::milliseconds(1000);
  if (patience.deadline != Clock::time_point::max()) {
    // Rounding up keeps 0.3 ms from becoming a wait of 0, which would spin until the deadline. A
    // deadline already past counts as 0.
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(patience.deadline - now, Clock::duration{})));
  }
  const int ready = poll(&fd, 1, static_cast<int>(wait.count()));
  return ready >= 0 || errno == EINTR;
}

}  // namespace

bool ClosedByServer(PGconn* conn) {
  if (PQstatus(conn) == CONNECTION_BAD) return true;
  if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) return false;  // a command is under way: its result will tell
  // Its farewell (an error message), then the end of the stream.
  for (int reads = 0; reads < 4; ++reads) {
    // A zero timeout makes this a look at the socket, never a wait.
    pollfd fd{PQsocket(conn), POLLIN, 0};
    if (fd.fd < 0) return true;
    if (poll(&fd, 1, 0) <= 0 || !PQconsumeInput(conn)) break;
    // Called for its side effect: it parses the bytes just read. The answer is not needed.
    PQisBusy(conn);
  }
  return PQstatus(conn) == CONNECTION_BAD;
}

std::string_view SqlState(const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state ? std::string_view(state) : std::string_view();
}

// Takes the first text there is: the result's primary message, its full message, the connection's
// message, then a fixed sentence, so the text is never empty after a failure.
std::string ErrorText(const PGconn* conn, const PGresult* result) {
  if (result != nullptr) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (primary != nullptr) return OneLine(primary);
    const std::string message = OneLine(PQresultErrorMessage(result));
    if (!message.empty()) return message;
  }
  const std::string message = OneLine(conn ? PQerrorMessage(conn) : nullptr);
  return message.empty() ? "the connection to PostgreSQL failed" : message;
}

bool Succeeded(const PGresult* result) {
  if (result == nullptr) return false;
  switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
    case PGRES_EMPTY_QUERY:
      return true;
    default:
      return false;
  }
}

bool AwaitResult(PGconn* conn, const Patience& patience, Outcome& outcome) {
  while (PQisBusy(conn)) {
    if (!outcome.cancelled) {
      // The stop flag is read before the deadline, so when both apply the outcome counts as
      // stopped.
      const bool stop = patience.stop != nullptr && patience.stop->load();
      if (stop || Clock::now() >= patience.deadline) {
        SendCancel(conn);
        outcome.cancelled = true;
        outcome.stopped = stop;
      }
    }
    // After the cancel request the wait uses an empty Patience: the old deadline has passed and
    // would make each wait 0, a busy loop.
    if (!WaitForInput(conn, outcome.cancelled ? Patience{} : patience) || !PQconsumeInput(conn)) return false;
  }
  return true;
}

Outcome Await(PGconn* conn, const Patience& patience) {
  Outcome outcome;
  bool failed = false;
  while (true) {
    if (!AwaitResult(conn, patience, outcome)) {
      // A broken connection leaves a null result, but cancelled and stopped keep what happened
      // before it.
      outcome.result.reset();
      return outcome;
    }
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) break;
    // The first failure is the one reported. Later results are still taken and freed, since the
    // connection is not idle until PQgetResult returns null.
    if (failed) {
      PQclear(next);
    } else {
      failed = !Succeeded(next);
      outcome.result.reset(next);
    }
  }
  // A success read before the connection broke is not trusted to be the command's end.
  if (PQstatus(conn) == CONNECTION_BAD && Succeeded(outcome.result.get())) outcome.result.reset();
  return outcome;
}

void Drain(PGconn* conn) {
  Outcome cancelled;
  cancelled.cancelled = true;  // no cancel request of its own
  while (AwaitResult(conn, {}, cancelled)) {
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) return;
    PQclear(next);
  }
}

void Abandon(PGconn* conn) {
  // PQisBusy reads nothing more from the socket: only what is here.
  while (!PQisBusy(conn)) {
    // If the end has already arrived, the null result returns here and no cancel request is sent.
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) return;
    PQclear(next);
  }
  SendCancel(conn);
  Drain(conn);
}

Outcome Run(PGconn* conn, std::string_view sql, const Patience& patience) {
  // libpq needs a terminating NUL, which a string_view does not promise.
  const std::string text(sql);
  // An empty Outcome has a null result, so Check fails and takes the reason from the connection.
  if (!PQsendQuery(conn, text.c_str())) return {};
  return Await(conn, patience);
}

Outcome RunWith(PGconn* conn, std::string_view sql, const std::vector<const char*>& values, const Patience& patience) {
  const std::string text(sql);
  // The null types leave the server to infer them, and the final 0 asks for results as text, the
  // form the reads in Columns expect.
  if (!PQsendQueryParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                         nullptr, 0)) {
    return {};
  }
  return Await(conn, patience);
}

bool Check(PGconn* conn, const Outcome& outcome, std::string& error) {
  if (Succeeded(outcome.result.get())) return true;
  error = ErrorText(conn, outcome.result.get());
  return false;
}

bool Committed(PGconn* conn, const Outcome& outcome, std::string& error) {
  if (!Check(conn, outcome, error)) return false;
  // COMMIT of a transaction that failed earlier rolls back and says so
  // only in its command tag.
  if (std::string_view(PQcmdStatus(outcome.result.get())) == "ROLLBACK") {
    error = "the transaction failed and was rolled back";
    return false;
  }
  return true;
}

std::string QuotedName(PGconn* conn, std::string_view name) {
  // The returned text includes its quotes. A null return becomes a zero-length quoted name, which
  // PostgreSQL rejects.
  char* quoted = PQescapeIdentifier(conn, name.data(), name.size());
  std::string text = quoted ? quoted : "\"\"";
  PQfreemem(quoted);
  return text;
}

std::string QuotedLiteral(PGconn* conn, std::string_view text) {
  char* quoted = PQescapeLiteral(conn, text.data(), text.size());
  std::string literal = quoted ? quoted : "''";
  PQfreemem(quoted);
  return literal;
}

}  // namespace movara::server::postgres
