#pragma once
// A demo database (200 customers) behind the real engine, one operator
// logged in over the in-process channel; the requests sent are counted.

#include "platform/comm/Channel.h"
#include "server/Engine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace movara::test {

class DemoBackend {
 public:
  // Operator "op" (password "secret") may work on `branches`. `prepare`
  // runs on the fresh database (UTF-8 SQL) before the engine opens it.
  explicit DemoBackend(const std::string& branches, const std::string& prepare = "");
  ~DemoBackend();
  DemoBackend(const DemoBackend&) = delete;
  DemoBackend& operator=(const DemoBackend&) = delete;

  CCustomFix& Channel() { return *m_channel; }
  // The database file, for tests that change it behind the engine.
  const std::string& Path() const { return m_path; }
  // Requests sent on the channel so far (the login included).
  int Requests() const { return *m_requests; }
  // The columns of the first row of `sql` on the database file, as UTF-8
  // text; empty when there is no row.
  std::vector<std::string> FirstRow(const std::string& sql) const;

 private:
  std::filesystem::path m_dir;
  std::string m_path;
  std::shared_ptr<movara::server::Engine> m_engine;
  std::shared_ptr<int> m_requests = std::make_shared<int>(0);
  std::unique_ptr<CCustomFix> m_channel;
};

}  // namespace movara::test
