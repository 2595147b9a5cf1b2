#include "server/EngineState.h"

#include <sodium.h>

namespace movara::server {

namespace {

constexpr size_t kTokenBytes = 32;

}  // namespace

std::string TokenStore::Issue(const std::string& operatorId) {
  unsigned char random[kTokenBytes];
  randombytes_buf(random, sizeof random);
  char hex[kTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  std::string token(hex);
  std::lock_guard lock(mutex_);
  operators_[token] = operatorId;
  order_.push_back(token);
  if (order_.size() > kMaxTokens) {
    operators_.erase(order_.front());
    order_.pop_front();
  }
  return token;
}

bool TokenStore::Find(const std::string& token, std::string& operatorId) const {
  std::lock_guard lock(mutex_);
  const auto found = operators_.find(token);
  if (found == operators_.end()) return false;
  operatorId = found->second;
  return true;
}

const DataArea* EngineState::FindArea(std::string_view name) const {
  for (const DataArea& area : areas) {
    if (area.name == name) return &area;
  }
  return nullptr;
}

}  // namespace movara::server
