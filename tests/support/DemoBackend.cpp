#include "tests/support/DemoBackend.h"

#include "platform/comm/InProcessTransport.h"
#include "server/Database.h"
#include "server/DemoData.h"
#include "server/Operators.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace movara::test {
namespace {

namespace fs = std::filesystem;

// The in-process transport, counting what is sent through it.
class CountingTransport : public movara::comm::Transport {
 public:
  CountingTransport(std::unique_ptr<movara::comm::Transport> inner, std::shared_ptr<int> count)
      : m_inner(std::move(inner)), m_count(std::move(count)) {}
  bool Send(const movara::comm::Request& request, movara::comm::Outcome& failure) override {
    ++*m_count;
    return m_inner->Send(request, failure);
  }
  movara::comm::Received Receive(movara::comm::Package& package, movara::comm::Outcome& end,
                                 int timeoutSeconds) override {
    return m_inner->Receive(package, end, timeoutSeconds);
  }
  void SetSessionToken(const std::string& token) override { m_inner->SetSessionToken(token); }

 private:
  std::unique_ptr<movara::comm::Transport> m_inner;
  std::shared_ptr<int> m_count;
};

}  // namespace

DemoBackend::DemoBackend(const std::string& branches, const std::string& prepare) {
  static int serial = 0;
  m_dir = fs::temp_directory_path() / ("movara-backend-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
  m_path = (m_dir / "firm.db").string();
  std::string error;
  EXPECT_TRUE(movara::server::CreateDemoDatabase(m_path, 200, 3, error)) << error;
  if (!prepare.empty()) {
    auto db = movara::server::Database::Open(m_path, movara::server::Database::Access::ReadWrite, error);
    EXPECT_TRUE(db && db->Exec(prepare.c_str(), error)) << error;
  }
  EXPECT_TRUE(movara::server::SetOperator(m_path, "op", "secret", branches, error)) << error;
  m_engine = movara::server::Engine::Open(m_path, {}, error);
  EXPECT_TRUE(m_engine) << error;
  m_channel = std::make_unique<CCustomFix>(std::make_unique<CountingTransport>(
      std::make_unique<movara::comm::InProcessTransport>(m_engine, "test"), m_requests));
  EXPECT_TRUE(m_channel->Login("op", "secret"));
}

DemoBackend::~DemoBackend() {
  m_channel.reset();
  m_engine.reset();
  std::error_code ignored;
  fs::remove_all(m_dir, ignored);
}

std::vector<std::string> DemoBackend::FirstRow(const std::string& sql) const {
  std::string error;
  auto db = movara::server::Database::Open(m_path, movara::server::Database::Access::ReadOnly, error);
  EXPECT_TRUE(db) << error;
  if (!db) return {};
  movara::server::Statement stmt = db->Prepare(sql, error);
  EXPECT_TRUE(stmt) << error;
  std::vector<std::string> row;
  if (stmt && stmt.Step() == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(stmt.get()); ++column) row.emplace_back(stmt.Text(column));
  }
  return row;
}

}  // namespace movara::test
