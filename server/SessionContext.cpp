/*
 * Keeps a session's database connections and its operator's branches in step. Connections are
 * opened when first asked for, replaced once lost, and kept over a logout for the next login.
 * Changes of the branches go through SetBranches, which hands them on to the query connection if
 * one is open.
 */
#include "server/SessionContext.h"

#include <algorithm>

namespace movara::server {

namespace {

// The connection in `kept`, opened by `open` when there is none or it was lost.
template <typename Open>
store::Connection* Kept(std::unique_ptr<store::Connection>& kept, const std::atomic<bool>& stopping, Open open) {
  if (kept && kept->Lost()) kept.reset();
  // The connection is given the flag's address, so the flag must outlive it: engine_ is declared
  // before the connections and is therefore released after them.
  if (!kept && (kept = open())) kept->StopWaitingWhen(&stopping);
  return kept.get();
}

}  // namespace

store::Connection* SessionContext::Reader(std::string& error) {
  return Kept(reader_, engine_->stopping, [&] { return engine_->store->OpenReader(error); });
}

store::Connection* SessionContext::Writer(std::string& error) {
  // Replacing a lost writer here would drop the armed check and let the handler's next transaction
  // run without it.
  if (writerArmed_) return writer_.get();
  return Kept(writer_, engine_->stopping, [&] { return engine_->store->OpenWriter(error); });
}

bool SessionContext::ArmWriterCheck(std::unique_ptr<store::Query> check, store::Connection::CheckVerdict verdict) {
  writerArmed_ = writer_ && writer_->ArmCheck(std::move(check), std::move(verdict));
  return writerArmed_;
}

bool SessionContext::DisarmWriterCheck() {
  if (!writerArmed_) return false;
  writerArmed_ = false;
  return writer_->DisarmCheck();
}

store::QueryConnection* SessionContext::Queries(std::string& error) {
  if (queries_ && queries_->Lost()) queries_.reset();
  if (!queries_) {
    queries_ = engine_->store->OpenQueries(error);
    // SetBranches reaches only a connection that is already open, so a new one has to be told the
    // branches here.
    if (queries_) queries_->SetBranches(branches_);
  }
  return queries_.get();
}

ReaderPool::Lease SessionContext::LoginReader(std::string& error) {
  return engine_->logins.Borrow(*engine_->store, &engine_->stopping, error);
}

bool SessionContext::Permits(std::string_view branch) const {
  return std::find(branches_.begin(), branches_.end(), branch) != branches_.end();
}

void SessionContext::LogIn(std::string operatorId, std::vector<std::string> branches) {
  operator_ = std::move(operatorId);
  SetBranches(std::move(branches));
}

void SessionContext::LogOut() {
  // The session key is not cleared here; EndSession has ReleaseSession do that before it logs out.
  operator_.clear();
  batch_.reset();
  SetBranches({});
}

void SessionContext::SetBranches(std::vector<std::string> branches) {
  branches_ = std::move(branches);
  if (queries_) queries_->SetBranches(branches_);
}

}  // namespace movara::server
