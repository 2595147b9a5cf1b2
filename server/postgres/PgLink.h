#pragma once
// One libpq connection with what its users share: the flag that ends its
// waits, names for its prepared statements and cursors, which streamed
// answer holds its read (a transaction with its statement under way), and,
// for a bulk load, the writes sent ahead of their results. Shared by a
// connection of the seam and the answers that stream from it.

#include "server/postgres/Pg.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace movara::server::postgres {

class PgLink {
 public:
  explicit PgLink(Conn conn) : conn_(std::move(conn)) {}

  PGconn* get() const { return conn_.get(); }
  // True once the connection is gone. An idle connection is gone too when
  // the database server has closed it (on its way down it says so), which
  // shows without a round trip.
  bool Lost();

  void StopWaitingWhen(const std::atomic<bool>* flag) { stop_ = flag; }
  Patience Waiting(Clock::time_point deadline = Clock::time_point::max()) const { return {stop_, deadline}; }
  bool Stopping() const { return stop_ != nullptr && stop_->load(); }

  // A name unique on this connection, starting with `prefix`.
  std::string NewName(const char* prefix) { return prefix + std::to_string(++names_); }

  // The streamed answer whose read is open, 0 for none. Anything else run
  // on the connection first ends that read (Settle), and the answer then
  // reads as ended.
  uint64_t TakeTransaction() { return holder_ = ++readers_; }
  bool Holds(uint64_t reader) const { return holder_ == reader; }
  void Release(uint64_t reader) {
    if (holder_ == reader) holder_ = 0;
  }
  // Ends the open read, if any: its statement, if still under way, is
  // cancelled and the rest of its rows dropped (Abandon in Pg.h), its
  // transaction rolled back, and its holder released.
  void EndRead();

  // A bulk load: a prepared write without result rows is sent without
  // waiting for its result (libpq's pipeline mode); the results are read
  // every so many writes and before anything else runs (Settle).
  void SendAhead() { sendAhead_ = true; }
  bool SendsAhead() const { return sendAhead_; }
  // Sends the prepared statement; false with the first failure of the
  // writes sent so far.
  bool Send(const std::string& statement, const std::vector<const char*>& values, std::string& error);
  // Makes the connection ready for another command: reads the results of
  // the writes sent ahead and leaves pipeline mode (false with the first
  // failure among them), or ends the open read.
  bool Settle(std::string& error);

  // Sends a command of our own without parameters or rows (BEGIN) ahead
  // of the next statement, so that the two take one round trip.
  bool SendBeforeNext(const char* sql, std::string& error);
  // What the result of a statement sent ahead is handed to: false, with
  // the reason, bars the connection.
  using Taker = std::function<bool(Result result, std::string& reason)>;
  // Sends the prepared statement ahead of the next one in the same way,
  // and hands its result (null when the connection failed) to `take` as
  // soon as it is read, before any later result is looked at. Once `take`
  // returned false, everything sent after it fails with its reason, and so
  // does everything run here, COMMIT included, until Unbar.
  bool SendQueryAhead(const std::string& statement, const std::vector<const char*>& values, Taker take,
                      std::string& error);
  void Unbar() { barred_.clear(); }
  // Runs the prepared statement, after what was sent ahead of it and,
  // when `then` names a command of our own (COMMIT), before that command
  // (its outcome in `thenOutcome`; skipped when the statement fails), all
  // in one round trip. `failure` holds the first failure sent ahead, if
  // any, and the statement then did not run.
  Outcome Execute(const std::string& statement, const std::vector<const char*>& values, std::string& failure,
                  const char* then = nullptr, Outcome* thenOutcome = nullptr);

 private:
  bool EnterPipeline(std::string& error);
  // Reads the results of the commands sent ahead, each in its turn.
  void ReadSentAhead();
  // Reads every result up to the pipeline's sync and leaves pipeline mode.
  void ReadUntilSync();
  // False with the reason once a statement sent ahead barred the connection.
  bool NotBarred(std::string& error) const;
  // True when nothing sent ahead failed; otherwise false with the failure,
  // which, outside a bulk load, is then forgotten.
  bool NothingFailed(std::string& error);

  Conn conn_;
  const std::atomic<bool>* stop_ = nullptr;
  uint64_t names_ = 0;
  uint64_t readers_ = 0;
  uint64_t holder_ = 0;
  bool sendAhead_ = false;
  int unread_ = 0;      // commands sent since the last read of results
  int takerAt_ = -1;    // which of them has its result handed to taker_; -1: none
  Taker taker_;
  std::string failed_;  // the first failure of a command sent ahead; kept for good in a bulk load
  std::string barred_;  // why a taker barred the connection; empty while it is not
};

inline bool PgLink::Lost() { return ClosedByServer(conn_.get()); }

}  // namespace movara::server::postgres
