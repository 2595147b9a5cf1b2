/*
 * Sets up a throwaway firm for a test: a demo database in a temporary folder, an engine opened on
 * it, and a client channel logged in as one operator. Requests pass through a transport that wraps
 * the in-process one and notes function codes, statements and rows in a record shared with
 * DemoBackend, whose accessors read it. The same record carries orders the other way, such as a
 * hook to run before a request or a point where an answer breaks off. Construction goes from
 * database to engine to channel, and destruction runs back in that order.
 */
#include "tests/support/DemoBackend.h"

#include "platform/comm/InProcessTransport.h"
#include "platform/comm/Protocol.h"
#include "platform/record/FieldDef.h"
#include "server/demo/DemoData.h"
#include "server/Operators.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace movara::test {
namespace {

namespace fs = std::filesystem;

// The in-process transport, counting what is sent through it and the rows
// that come back.
template <class Traffic>
class CountingTransport : public movara::comm::Transport {
 public:
  // Traffic is a private type of DemoBackend that this class cannot name, so it comes in as a
  // template argument. The record is shared: DemoBackend reads what is written here.
  CountingTransport(std::unique_ptr<movara::comm::Transport> inner, std::shared_ptr<Traffic> traffic)
      : m_inner(std::move(inner)), m_traffic(std::move(traffic)) {}
  bool Send(const movara::comm::Request& request, movara::comm::Outcome& failure) override {
    // The hook runs before the request is counted, so Requests() read inside it does not yet
    // include this one.
    if (m_traffic->onSend) m_traffic->onSend(request.function);
    ++m_traffic->requests;
    m_traffic->functions.push_back(request.function);
    m_traffic->rowSize = 0;
    m_traffic->answerRows = 0;
    m_traffic->breaking = false;
    if (request.function == movara::comm::kFnSqlQuery) {
      const movara::comm::Field* statement = request.Find(movara::comm::kTagStatement);
      m_traffic->statements.push_back(statement ? statement->text : std::string());
      // Only an SQL query uses up the order to break; other requests sent before it leave
      // breakAfter as it is. A value of 0 breaks the answer before its first package.
      m_traffic->breaking = m_traffic->breakAfter >= 0;
    }
    return m_inner->Send(request, failure);
  }
  movara::comm::Received Receive(movara::comm::Package& package, movara::comm::Outcome& end,
                                 int timeoutSeconds) override {
    // The limit is checked between packages, so rows come in whole packages: with a limit of 5 and
    // packages of 4 rows, 8 rows arrive before the break. Setting breakAfter back to -1 lets later
    // answers through.
    if (m_traffic->breaking && m_traffic->answerRows >= m_traffic->breakAfter) {
      m_traffic->breaking = false;
      m_traffic->breakAfter = -1;
      end = movara::comm::Outcome{movara::comm::kCodeDisconnected, "connection lost"};
      return movara::comm::Received::End;
    }
    const movara::comm::Received received = m_inner->Receive(package, end, timeoutSeconds);
    if (received == movara::comm::Received::Package) Count(package);
    return received;
  }
  void SetSessionToken(const std::string& token) override { m_inner->SetSessionToken(token); }

 private:
  // The structure package has to come before the rows, since it gives the row size: 400 bytes at
  // 50 a row are 8 rows. Without a structure that parses, the size stays 0 and rows are not
  // counted, which also avoids a division by zero.
  void Count(const movara::comm::Package& package) {
    if (const movara::comm::Field* structure = package.Find(movara::comm::kTagStructure)) {
      movara::RecordLayout layout;
      std::string error;
      if (movara::ParseFieldDefs(structure->text, layout, error)) m_traffic->rowSize = layout.rowSize;
    } else if (const movara::comm::Field* rows = package.Find(movara::comm::kTagRows); rows && m_traffic->rowSize > 0) {
      const long count = static_cast<long>(rows->text.size()) / m_traffic->rowSize;
      m_traffic->rows += count;
      m_traffic->answerRows += count;
    }
  }

  std::unique_ptr<movara::comm::Transport> m_inner;
  std::shared_ptr<Traffic> m_traffic;
};

}  // namespace

DemoBackend::DemoBackend(const std::string& branches, const std::string& prepare) {
  static int serial = 0;
  // The process id keeps test programs running side by side apart, the serial number several
  // back-ends in one program.
  m_dir = fs::temp_directory_path() / ("movara-backend-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
  std::string error;
  m_path = NewLocation(m_dir, "firm" + std::to_string(serial), error);
  // ASSERT cannot be used in a constructor, so a failed step is recorded and the next ones still
  // run.
  EXPECT_FALSE(m_path.empty()) << error;
  EXPECT_TRUE(movara::server::CreateDemoDatabase(m_path, 200, 3, error)) << error;
  if (!prepare.empty()) {
    EXPECT_TRUE(ExecOn(m_path, prepare, error)) << error;
  }
  // The operator is set after `prepare` has run and before the engine opens the database.
  EXPECT_TRUE(movara::server::SetOperator(m_path, "op", "secret", branches, error)) << error;
  m_engine = movara::server::Engine::Open(m_path, {}, error);
  EXPECT_TRUE(m_engine) << error;
  m_channel = std::make_unique<CCustomFix>(std::make_unique<CountingTransport<Traffic>>(
      std::make_unique<movara::comm::InProcessTransport>(m_engine, "test"), m_traffic));
  EXPECT_TRUE(m_channel->Login("op", "secret"));
}

DemoBackend::~DemoBackend() {
  // The channel's transport holds the engine too, so both have to go before the database is
  // dropped.
  m_channel.reset();
  m_engine.reset();
  DropLocation(m_path);
  std::error_code ignored;
  // The error code overload does not throw on a failed removal, which a destructor must not do.
  fs::remove_all(m_dir, ignored);
}

// Reads the database directly, past engine and channel, so nothing is added to the counts. A
// failed query also gives an empty row, but marks the test as failed.
std::vector<std::string> DemoBackend::FirstRow(const std::string& sql) const {
  std::string error;
  TextRows rows;
  EXPECT_TRUE(RowsOf(m_path, sql, rows, error)) << error;
  return rows.empty() ? std::vector<std::string>() : rows.front();
}

}  // namespace movara::test
