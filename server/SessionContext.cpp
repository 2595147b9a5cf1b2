#include "server/SessionContext.h"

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

bool SessionContext::Permits(std::string_view branch) const {
  return std::find(branches_.begin(), branches_.end(), branch) != branches_.end();
}

void SessionContext::LogIn(std::string operatorId, std::vector<std::string> branches) {
  operator_ = std::move(operatorId);
  branches_ = std::move(branches);
}

void SessionContext::LogOut() {
  operator_.clear();
  branches_.clear();
}

}  // namespace movara::server
