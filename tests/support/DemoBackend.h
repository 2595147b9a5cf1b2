#pragma once
// A demo database (200 customers) behind the real engine, one operator
// logged in over the in-process channel; the requests sent and the rows
// streamed back are counted.

#include "platform/comm/Channel.h"
#include "server/Engine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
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
  // The engine behind the channel, for a listener of the test's own.
  const std::shared_ptr<movara::server::Engine>& Engine() const { return m_engine; }
  // The database's location (tests/support/TestDatabases.h), for tests
  // that change it behind the engine.
  const std::string& Path() const { return m_path; }
  // Requests sent on the channel so far (the login included).
  int Requests() const { return m_traffic->requests; }
  // Their function codes, in order.
  const std::vector<int32_t>& Functions() const { return m_traffic->functions; }
  // The statements of the SQL requests (400001) so far, GBK, in order.
  const std::vector<std::string>& Statements() const { return m_traffic->statements; }
  // Rows the back-end has streamed in answer to SQL requests so far.
  long RowsReceived() const { return m_traffic->rows; }
  // Runs before each request is sent, with its function code: a test can
  // change the world under the command that sends it.
  void OnSend(std::function<void(int32_t function)> hook) { m_traffic->onSend = std::move(hook); }
  // The next SQL answer breaks off once `rows` of its rows have come, as a
  // lost connection ends it (kCodeDisconnected).
  void BreakNextAnswerAfter(long rows) { m_traffic->breakAfter = rows; }
  // The columns of the first row of `sql` on the database, as UTF-8
  // text; empty when there is no row.
  std::vector<std::string> FirstRow(const std::string& sql) const;

 private:
  std::filesystem::path m_dir;
  std::string m_path;
  std::shared_ptr<movara::server::Engine> m_engine;
  struct Traffic {
    int requests = 0;
    std::vector<int32_t> functions;
    std::vector<std::string> statements;
    long rows = 0;
    int rowSize = 0;  // of the answer being read
    long answerRows = 0;  // of the answer being read
    long breakAfter = -1;  // BreakNextAnswerAfter; -1: none
    bool breaking = false;  // the answer being read breaks off
    std::function<void(int32_t)> onSend;
  };
  std::shared_ptr<Traffic> m_traffic = std::make_shared<Traffic>();
  std::unique_ptr<CCustomFix> m_channel;
};

}  // namespace movara::test
