// Faults the back-end survives on either engine, with servers in processes
// of their own: a server killed in the middle of registrations, two servers
// registering the same fund account at once, operators working on two
// servers, a session resumed on the other server, and (PostgreSQL) the
// database server restarted under a running server and a statement of a
// server killed under it, and a server stopped while its database server
// does not answer.

#include "tests/server/RawClient.h"
#include "tests/server/ServedOperator.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpTransport.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "server/store/Factory.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;

class FaultTest : public ServerTest {
 protected:
  // Statements the module never builds run too: the faults are the
  // engine's, behind the statement gate.
  void Serve(ServerProcess& server, const std::string& location) {
    std::string error;
    ASSERT_TRUE(server.Serve(location, {"--insecure-statement-gate", "filter"}, error)) << error;
  }

  std::vector<FundAccount> FreeAccounts() { return FreeFundAccounts(path_); }

  std::string Correspondences(const std::string& account) {
    return Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + account + "'");
  }

  // The database's own check of its files and indexes, and the rules of
  // the schema: one correspondence per fund account, each with the branch
  // of its account.
  void ExpectIntact() {
    if (OnPostgres()) {
      Exec("CREATE EXTENSION IF NOT EXISTS amcheck SCHEMA public");
      const auto indexes = Table(
          "SELECT C.relname, public.bt_index_check(C.oid, true) FROM pg_catalog.pg_class C"
          " JOIN pg_catalog.pg_namespace N ON N.oid = C.relnamespace WHERE N.nspname = 'movara' AND C.relkind = 'i'");
      EXPECT_GE(indexes.size(), 10u);  // every index checked against its table
    } else {
      EXPECT_EQ(Joined("PRAGMA integrity_check"), "ok");
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL"
                     " GROUP BY ZJZH HAVING count(*) > 1) AS X"),
              "0");
    EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY C WHERE C.YYB IS DISTINCT FROM"
                     " COALESCE((SELECT min(Z.YYB) FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH), '')"),
              "0");
  }
};

TEST_F(FaultTest, AServerKilledAmidRegistrationsKeepsEachAcknowledgedOneOnceAfterItsRestart) {
  ServerProcess first;
  Serve(first, path_);
  const std::vector<FundAccount> free = FreeAccounts();
  ASSERT_GT(free.size(), 150u);
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::vector<std::unique_ptr<CCustomFix>> channels;
  for (size_t client = 0; client < 4; ++client) channels.push_back(OperatorOn(first.Port()));
  std::vector<std::thread> clients;
  for (size_t client = 0; client < 4; ++client) {
    clients.emplace_back([&, client] {
      for (size_t i = client; i < free.size(); i += 4) {
        if (Register(*channels[client], free[i], "JSYH") != 0) return;  // the server is gone
        std::lock_guard lock(mutex);
        acknowledged.push_back(free[i].account);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (acknowledged.size() >= 40) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  first.Kill();
  for (std::thread& client : clients) client.join();
  ASSERT_GE(acknowledged.size(), 40u);
  ASSERT_LT(acknowledged.size(), free.size()) << "the server was to be killed in the middle of the registrations";

  ServerProcess second;
  Serve(second, path_);
  auto channel = OperatorOn(second.Port());
  EXPECT_EQ(Register(*channel, free.back(), "JSYH"), 0);
  for (const std::string& account : acknowledged) EXPECT_EQ(Correspondences(account), "1") << account;
  // The journal holds a row for a registration exactly when its
  // correspondence is there: every acknowledged one, once, and one that
  // committed as the server died; none for the rest.
  std::map<std::string, std::string> journaled;
  for (const auto& row : Table("SELECT ZJZH, count(*) FROM tCGZHRZ WHERE GNH = 203306 AND FHM = 0 AND YHDM = 'JSYH'"
                               " GROUP BY ZJZH")) {
    journaled[row[0]] = row[1];
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHRZ WHERE FHM <> 0"), "0") << "the requests cut off were refused nothing";
  for (const FundAccount& account : free) {
    const std::string correspondences = Correspondences(account.account);
    EXPECT_EQ(journaled.count(account.account) ? journaled[account.account] : "0", correspondences) << account.account;
  }
  ExpectIntact();
}

TEST_F(FaultTest, NoRequestOfAnotherProgramChangesOrRemovesAJournalRow) {
  ServerProcess server;
  Serve(server, path_);
  auto channel = OperatorOn(server.Port());
  const std::vector<FundAccount> free = FreeAccounts();
  ASSERT_EQ(Register(*channel, free[0], "JSYH"), 0);
  ASSERT_EQ(Register(*channel, free[0], "GSYH"), kCodeAlreadyRegistered);
  const auto journal = [&] { return Table("SELECT XH, SJ, GNH, ZJZH, YHDM, FHM, PCH, YYB FROM tCGZHRZ ORDER BY XH"); };
  const auto before = journal();
  ASSERT_EQ(before.size(), 2u);
  for (const char* sql : {"DELETE FROM tCGZHRZ", "UPDATE tCGZHRZ SET FHM = 0", "INSERT INTO tCGZHRZ SELECT * FROM tCGZHRZ",
                          "DROP TABLE tCGZHRZ", "SELECT * FROM tCGZHRZ", "SELECT count(*) AS N FROM tCGZHRZ"}) {
    for (const char* area : {"ACCOUNT", "CUSTOMER"}) {
      channel->CreateHead(comm::kFnSqlQuery);
      channel->SetItem(comm::kTagDataArea, area);
      channel->SetItem(comm::kTagStatement, sql);
      while (channel->More()) {
      }
      EXPECT_LT(channel->GetCode(), 0) << area << ": " << sql;
    }
  }
  // Nor the ledger's own requests: a batch closes only on its session, a
  // function unknown is refused.
  channel->CreateHead(comm::kFnCloseBatch);
  for (int32_t tag : {comm::kTagBatch, comm::kTagWrittenCount, comm::kTagRegisteredCount, comm::kTagRefusedCount,
                      comm::kTagNotFoundCount}) {
    channel->SetItem(tag, 1);
  }
  channel->More();
  EXPECT_EQ(channel->GetCode(), kCodeNotSessionBatch);
  channel->CreateHead(comm::kFnCloseBatch + 1);
  channel->More();
  EXPECT_EQ(channel->GetCode(), kCodeUnknownFunction);
  EXPECT_EQ(journal(), before);
}

TEST_F(FaultTest, TwoServersRegisteringOneFundAccountAtOnceLeaveOneCorrespondence) {
  ServerProcess a, b;
  Serve(a, path_);
  Serve(b, path_);
  auto onA = OperatorOn(a.Port());
  auto onB = OperatorOn(b.Port());
  const std::vector<FundAccount> free = FreeAccounts();
  // Even accounts: the same registration on both; odd ones: two banks.
  for (size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(free[i].account);
    const std::string bankOfB = i % 2 == 0 ? "GSYH" : "JSYH";
    std::latch start(2);
    auto first = std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return Register(*onA, free[i], "GSYH");
    });
    auto second = std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return Register(*onB, free[i], bankOfB);
    });
    const int32_t codeA = first.get();
    const int32_t codeB = second.get();
    EXPECT_EQ(Correspondences(free[i].account), "1");
    if (i % 2 == 0) {
      EXPECT_EQ(codeA, 0);
      EXPECT_EQ(codeB, 0);
    } else {
      EXPECT_EQ(std::multiset<int32_t>({codeA, codeB}), std::multiset<int32_t>({0, kCodeAlreadyRegistered}));
      const std::string winner = codeA == 0 ? "GSYH" : "JSYH";
      EXPECT_EQ(Scalar("SELECT YHDM FROM tCGZHDY WHERE ZJZH = '" + free[i].account + "'"), winner);
    }
  }
  ExpectIntact();
}

TEST_F(FaultTest, EightOperatorsOnTwoServersLoseAndDuplicateNoCorrespondence) {
  ServerProcess a, b;
  Serve(a, path_);
  Serve(b, path_);
  const std::vector<FundAccount> free = FreeAccounts();
  // Every account is registered by two operators, one on each server.
  std::vector<std::unique_ptr<CCustomFix>> channels;
  for (size_t op = 0; op < 8; ++op) channels.push_back(OperatorOn(op % 2 == 0 ? a.Port() : b.Port()));
  std::atomic<int> refused{0};
  std::vector<std::thread> operators;
  for (size_t op = 0; op < 8; ++op) {
    operators.emplace_back([&, op] {
      const size_t pair = op / 2;  // operators 2k and 2k+1 share their accounts
      for (size_t i = pair; i < free.size(); i += 4) {
        if (Register(*channels[op], free[i], "ZGYH") != 0) ++refused;
      }
    });
  }
  for (std::thread& op : operators) op.join();
  EXPECT_EQ(refused.load(), 0);  // the second of two same registrations is acknowledged too
  for (const FundAccount& fund : free) EXPECT_EQ(Correspondences(fund.account), "1") << fund.account;
  ExpectIntact();
}

TEST_F(FaultTest, ASessionResumesOnEitherServerUntilItsLogout) {
  ServerProcess a, b;
  Serve(a, path_);
  Serve(b, path_);
  const int onA = Connect(a.Port());
  Send(onA, Hello() + RequestFrame(1, comm::kFnLogin, {{comm::kTagOperator, kOneBranchOperator},
                                                       {comm::kTagPassword, kOneBranchPassword}}));
  ASSERT_EQ(ReadFrame(onA).code, 0);  // the welcome
  const comm::Frame login = ReadFrame(onA);
  ASSERT_EQ(ReadFrame(onA).code, 0);
  std::string token;
  for (const comm::Field& field : login.fields) {
    if (field.tag == comm::kTagSessionToken) token = field.text;
  }
  ASSERT_FALSE(token.empty());
  ::close(onA);

  // On the other server the token carries the operator's session: his
  // branches, without a password.
  const int onB = Connect(b.Port());
  Send(onB, Hello(token) + RequestFrame(2, comm::kFnPermittedBranches, {}));
  ASSERT_EQ(ReadFrame(onB).code, 0);
  const comm::Frame branches = ReadFrame(onB);
  ASSERT_EQ(branches.kind, comm::FrameKind::Package);
  ASSERT_EQ(branches.fields.size(), 1u);
  EXPECT_EQ(GbkToUtf8(branches.fields[0].text), "0101");
  EXPECT_EQ(ReadFrame(onB).code, 0);
  // Logged out there, it resumes nowhere.
  Send(onB, RequestFrame(3, comm::kFnLogout, {}));
  EXPECT_EQ(ReadFrame(onB).code, 0);
  ::close(onB);
  const int again = Connect(a.Port());
  Send(again, Hello(token));
  EXPECT_EQ(ReadFrame(again).code, comm::kCodeSessionExpired);
  ::close(again);
}

// A PostgreSQL cluster of the test's own (scripts/pg-test-cluster.sh), so
// that it may go down without the other tests' databases.
class OwnCluster {
 public:
  OwnCluster() : directory_("/tmp/movara-pg-own-" + std::to_string(::getpid())) {
    uri_ = Script("start");
    while (!uri_.empty() && uri_.back() == '\n') uri_.pop_back();
  }
  ~OwnCluster() { Script("stop"); }
  const std::string& Uri() const { return uri_; }
  bool Down() { return Script("down") == ""; }
  bool Up() { return Script("up").rfind("postgresql://", 0) == 0; }
  bool Freeze() { return Script("freeze") == ""; }
  bool Thaw() { return Script("thaw") == ""; }

 private:
  // The script's output; "failed" when it fails.
  std::string Script(const char* command) {
    const std::string line = std::string(MOVARA_SOURCE_DIR "/scripts/pg-test-cluster.sh ") + command + " " + directory_;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return "failed";
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return pclose(pipe) == 0 ? output : "failed";
  }

  std::string directory_;
  std::string uri_;
};

// The demo database at `uri` (a cluster's, or what its script said) with
// its operator of every branch, and a server on it; false with the reason.
bool ServeDemoDatabase(const std::string& uri, ServerProcess& server, std::string& error) {
  if (uri.rfind("postgresql://", 0) != 0) {
    error = "no cluster: " + uri;
    return false;
  }
  return CreateDemoDatabase(uri, kDemoCustomers, kDemoSeed, error) &&
         SetOperator(uri, kAllBranchesOperator, kAllBranchesPassword, "0101,0102,0201,0202,0301", error) &&
         server.Serve(uri, {}, error);
}

TEST_F(FaultTest, ADatabaseServerRestartedUnderARunningServerFailsRequestsClearlyAndIsReconnected) {
  if (!OnPostgres()) GTEST_SKIP() << "a database server of its own: PostgreSQL only";
  OwnCluster cluster;
  std::string error;
  ServerProcess server;
  ASSERT_TRUE(ServeDemoDatabase(cluster.Uri(), server, error)) << error;
  auto channel = OperatorOn(server.Port());
  const std::vector<FundAccount> free = FreeAccounts();  // the same demo data as the test's own database
  ASSERT_EQ(Register(*channel, free[0], "GSYH"), 0);

  ASSERT_TRUE(cluster.Down());
  EXPECT_EQ(Register(*channel, free[1], "GSYH"), kCodeDatabase) << GbkToUtf8(channel->GetErrMsg());
  EXPECT_EQ(Register(*channel, free[2], "GSYH"), kCodeDatabase);
  ASSERT_TRUE(cluster.Up());
  // The session's connections are opened anew; no request reported a
  // success that did not commit.
  EXPECT_EQ(Register(*channel, free[3], "GSYH"), 0) << GbkToUtf8(channel->GetErrMsg()) << server.Log();
  channel.reset();
  OperatorOn(server.Port());  // a login too, on the connections that logins share
  const auto store = store::OpenStore(cluster.Uri(), error);
  ASSERT_TRUE(store) << error;
  std::unique_ptr<store::Connection> db = store->OpenReader(error);
  ASSERT_TRUE(db) << error;
  for (size_t i = 0; i < 4; ++i) {
    std::unique_ptr<store::Query> query =
        db->Prepare("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + free[i].account + "'", error);
    ASSERT_TRUE(query) << error;
    ASSERT_EQ(query->Next(), store::Step::Row);
    EXPECT_EQ(query->Integer(0), i == 0 || i == 3 ? 1 : 0) << free[i].account;
  }
}

TEST_F(FaultTest, SigtermEndsTheServerWithinTwoSecondsWhileItsDatabaseServerDoesNotAnswer) {
  if (!OnPostgres()) GTEST_SKIP() << "a database server of its own: PostgreSQL only";
  OwnCluster cluster;
  std::string error;
  ServerProcess server;
  ASSERT_TRUE(ServeDemoDatabase(cluster.Uri(), server, error)) << error;
  auto statement = OperatorOn(server.Port());
  auto request = OperatorOn(server.Port());
  // A statement under way, then the database server stops answering, and
  // a request waits for it.
  auto running = std::async(std::launch::async, [&] {
    statement->CreateHead(comm::kFnSqlQuery);
    statement->SetItem(comm::kTagDataArea, "ACCOUNT");
    statement->SetItem(comm::kTagStatement, "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D");
    statement->SetAsyncAns(true);
    while (statement->More()) {
    }
    return statement->GetCode();
  });
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(cluster.Freeze());
  auto waiting = std::async(std::launch::async, [&] {
    request->CreateHead(comm::kFnPermittedBranches);
    return request->More();
  });
  std::this_thread::sleep_for(300ms);
  std::chrono::milliseconds took;
  EXPECT_EQ(server.Terminate(took), 0);
  EXPECT_LT(took, 2s);
  EXPECT_NE(running.get(), 0);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(cluster.Thaw());
}

TEST_F(FaultTest, AStatementOfAServerKilledUnderItEndsWithinSeconds) {
  if (!OnPostgres()) GTEST_SKIP() << "the statement runs in the database server's process on PostgreSQL only";
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Serve(path_, {"--statement-seconds", "600", "--insecure-statement-gate", "filter"}, error))
      << error;
  const int fd = Connect(server.Port());
  Send(fd, Hello() + RequestFrame(1, comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator},
                                                      {comm::kTagPassword, kAllBranchesPassword}}));
  EXPECT_EQ(ReadFrame(fd).code, 0);  // the welcome
  EXPECT_EQ(ReadFrame(fd).kind, comm::FrameKind::Package);
  EXPECT_EQ(ReadFrame(fd).code, 0);  // the login's end
  // Minutes of counting, and no row before the end.
  Send(fd, RequestFrame(2, comm::kFnSqlQuery,
                        {{comm::kTagDataArea, "ACCOUNT"},
                         {comm::kTagStatement, "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D"}}));
  const auto running = [&] {
    return Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid IN (SELECT PID FROM tCXYYB) AND state = 'active'"
                  " AND query LIKE '%(SELECT count(*) AS N FROM tZJZH A, tZJZH B%'");
  };
  const auto becomes = [&](const std::string& expected) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      if (running() == expected) return true;
    }
    return false;
  };
  ASSERT_TRUE(becomes("1"));
  server.Kill();
  close(fd);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(becomes("0"));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 3s);
}

}  // namespace
}  // namespace movara::server::testing
