#include "server/SessionContext.h"

#include "server/Operators.h"

#include <algorithm>

namespace movara::server {

std::shared_ptr<Database> SessionContext::Reader(std::string& error) {
  if (!reader_ && (reader_ = Database::Open(engine_->path, Database::Access::ReadOnly, error))) {
    reader_->StopWaitingWhen(&engine_->stopping);
  }
  return reader_;
}

Database* SessionContext::Writer(std::string& error) {
  if (!writer_ && (writer_ = Database::Open(engine_->path, Database::Access::ReadWrite, error))) {
    writer_->StopWaitingWhen(&engine_->stopping);
  }
  return writer_.get();
}

const BranchFilter* SessionContext::Queries(std::string& error) {
  if (!queries_) {
    queries_ = BranchFilter::Open(engine_->path, error);
    if (queries_) queries_->SetBranches(branches_);
  }
  return queries_.get();
}

bool SessionContext::Permits(std::string_view branch) const {
  return std::find(branches_.begin(), branches_.end(), branch) != branches_.end();
}

void SessionContext::LogIn(std::string operatorId, std::vector<std::string> branches) {
  operator_ = std::move(operatorId);
  SetBranches(std::move(branches));
}

void SessionContext::LogOut() {
  operator_.clear();
  SetBranches({});
}

bool SessionContext::RefreshBranches(std::string& error) {
  std::vector<std::string> branches;
  const std::shared_ptr<Database> db = Reader(error);
  if (!db || !LoadPermittedBranches(*db, operator_, branches, error)) return false;
  SetBranches(std::move(branches));
  return true;
}

void SessionContext::SetBranches(std::vector<std::string> branches) {
  branches_ = std::move(branches);
  if (queries_) queries_->SetBranches(branches_);
}

}  // namespace movara::server
