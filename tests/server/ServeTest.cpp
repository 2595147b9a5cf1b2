// movara-server serve attacked as a hostile client would, each attack
// against a server process of its own with small bounds and short
// time-outs: floods of frames and connections, runaway statements, a peer
// that stops reading, SIGTERM, a revoked token, password guessing,
// over-long fields and clients that cannot verify the TLS certificate.

#include "tests/server/RawClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/TestCertificates.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/store/Factory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace io = comm::socketio;

// Starts movara-server as a process of its own and judges it from outside: by the codes and
// messages a client gets, by its log, its memory and open files, and by what the database holds
// afterwards. A test usually calls Serve first, because Channel, LoggedInChannel and
// LoggedInSocket connect to the port of the running server_. RunStatement then sends a query and
// reduces the answer to its outcome. Where a start has to fail, or several servers are needed, the
// tests use RunServerCommand or a ServerProcess of their own. Statements and expected codes often
// differ between SQLite and PostgreSQL, which OnPostgres tells apart. The last test needs no
// server and covers the defaults of init.
class ServeTest : public ServerTest {
 protected:
  // The attacks here are on the walls behind the statement gate: the
  // server runs any statement the branch filter and its guard pass (but
  // for one listening beyond loopback, which refuses that).
  void Serve(std::vector<std::string> args) {
    // A test that passes --listen itself gets no gate option added, so that server runs with its
    // default gate.
    if (std::find(args.begin(), args.end(), "--listen") == args.end()) {
      args.insert(args.end(), {"--insecure-statement-gate", "filter"});
    }
    std::string error;
    // A fatal failure returns from this helper alone; the calling test runs on after it.
    ASSERT_TRUE(server_.Serve(path_, args, error)) << error;
  }

  // Without a context the connection is plain TCP. The host is also the name the certificate is
  // checked against, so "localhost" fits DNS:localhost and the default address does not.
  std::unique_ptr<CCustomFix> Channel(std::shared_ptr<const comm::tls::Context> tls = nullptr,
                                      const std::string& host = "127.0.0.1") {
    return std::make_unique<CCustomFix>(std::make_unique<comm::TcpTransport>(host, server_.Port(), std::move(tls)));
  }

  // A refused login is recorded as a failure, and the channel is returned all the same. Several
  // tests call this from other threads.
  std::unique_ptr<CCustomFix> LoggedInChannel(const char* operatorId = kAllBranchesOperator,
                                              const char* password = kAllBranchesPassword) {
    auto channel = Channel();
    EXPECT_TRUE(channel->Login(operatorId, password)) << GbkToUtf8(channel->GetErrMsg());
    return channel;
  }

  // A raw connection, greeted and logged in.
  int LoggedInSocket() {
    const int fd = Connect(server_.Port());
    // The greeting and the login go out together, without waiting for the welcome. The answer is
    // therefore three frames, and all of them are read here: one left over would be taken for the
    // answer to the caller's next request. Request number 1 is used up by the login, so callers go
    // on with 2. The caller closes the descriptor.
    Send(fd, Hello() + RequestFrame(1, comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator},
                                                        {comm::kTagPassword, kAllBranchesPassword}}));
    EXPECT_EQ(ReadFrame(fd).code, 0);  // the welcome
    EXPECT_EQ(ReadFrame(fd).kind, comm::FrameKind::Package);
    EXPECT_EQ(ReadFrame(fd).code, 0);  // the login's end
    return fd;
  }

  // The outcome of a statement of 400001 read to its end.
  static comm::Outcome RunStatement(CCustomFix& channel, const std::string& area, const std::string& sql) {
    // The rows are thrown away as they arrive; the code and the message are read once More has
    // returned false. SetAsyncAns is switched back off so that the channel can be used for other
    // requests afterwards.
    channel.CreateHead(comm::kFnSqlQuery);
    channel.SetItem(comm::kTagDataArea, area);
    // Statements are written in UTF-8 in these tests and travel as GBK; the message is converted
    // the other way below.
    channel.SetItem(comm::kTagStatement, Utf8ToGbk(sql));
    channel.SetAsyncAns(true);
    while (channel.More()) {
    }
    channel.SetAsyncAns(false);
    return {static_cast<int32_t>(channel.GetCode()), GbkToUtf8(channel.GetErrMsg())};
  }

  // GoogleTest builds a new fixture object for each test, so no server process is shared between
  // two tests.
  ServerProcess server_;
};

TEST_F(ServeTest, FloodsOfFramesAndConnectionsLeaveMemoryAndFilesBounded) {
  Serve({"--max-connections", "32", "--greeting-seconds", "1"});
  // Measured after the start and before the flood, so that the differences below belong to the
  // flood.
  const long baselineKiB = server_.ResidentKiB();
  const int baselineFiles = server_.OpenFiles();
  // 200 connections announcing a 64 MiB frame before any greeting, and 200
  // that send nothing at all.
  std::vector<int> prefixed, silent;
  for (int i = 0; i < 200; ++i) {
    prefixed.push_back(Connect(server_.Port()));
    // The prefix announces 67108864 bytes and nothing follows it. The server has to refuse on the
    // number alone; setting the announced size aside for 200 such peers would take 12.5 GiB.
    Send(prefixed.back(), LengthPrefix(64u << 20));
    silent.push_back(Connect(server_.Port()));
  }
  std::this_thread::sleep_for(300ms);
  // Of the 400 connections opened, 32 may be served at once, the cap given above; the open files
  // must stay near that number and not near 400.
  EXPECT_LE(server_.OpenFiles(), baselineFiles + 32 + 16 + 4);
  for (int fd : prefixed) EXPECT_TRUE(Closes(fd));
  for (int fd : silent) EXPECT_TRUE(Closes(fd));  // the greeting time-out, or the cap
  for (int fd : prefixed) ::close(fd);
  for (int fd : silent) ::close(fd);

  // After login the largest request is bounded too.
  const int fd = LoggedInSocket();
  // The same announcement as before, now from a peer that has logged in. A larger limit holds by
  // then, and the frame is still far past it.
  Send(fd, LengthPrefix(64u << 20) + "partial");
  EXPECT_TRUE(Closes(fd));
  ::close(fd);

  // ResetPeak is not called in this test, so the peak covers the process's whole life, including
  // the password check of the login above. It is read before the next login adds another one.
  EXPECT_LT(server_.PeakResidentKiB() - baselineKiB, 100 * 1024);
  auto channel = LoggedInChannel();  // still serving
  EXPECT_EQ(RunStatement(*channel, "CUSTOMER", "SELECT KHH FROM tKHXX").code, 0);
  EXPECT_TRUE(server_.LogGets("no greeting within 1 s"));
  // The two limits tell the two stages apart: 4096 bytes before login and 1048576, or 1 MiB, after
  // it.
  EXPECT_TRUE(server_.LogGets("exceeds the limit of 4096"));
  EXPECT_TRUE(server_.LogGets("exceeds the limit of 1048576"));
}

TEST_F(ServeTest, TheConnectionOverTheCapIsToldSoAndTheOthersAreServed) {
  Serve({"--max-connections", "3"});
  // The channels are kept in the vector so that their three places stay taken while the fourth
  // client tries.
  std::vector<std::unique_ptr<CCustomFix>> served;
  for (int i = 0; i < 3; ++i) served.push_back(LoggedInChannel());
  auto over = Channel();
  EXPECT_FALSE(over->Login(kAllBranchesOperator, kAllBranchesPassword));
  // The fourth client must receive a code that names the reason, not merely find its connection
  // closed.
  EXPECT_EQ(over->GetCode(), comm::kCodeTooManyConnections);
  for (auto& channel : served) EXPECT_EQ(RunStatement(*channel, "CUSTOMER", "SELECT KHH FROM tKHXX").code, 0);
}

TEST_F(ServeTest, RunawayStatementsEndNearTheirBoundsAndMemoryStaysBounded) {
  // Bounds small enough to be met quickly: 1 s and 32 MiB for a statement.
  Serve({"--statement-seconds", "1", "--statement-memory", "32"});
  // On PostgreSQL, whose area roles may call none of trim, length, || and
  // +, the same three kinds without a function: endless rows, a queue
  // that grows by every customer, and a sort of wide rows.
  const std::string endlessTrims = OnPostgres()
      ? "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I FROM N) SELECT max(I) AS N FROM N"
      : "WITH RECURSIVE D(S) AS (SELECT 'a' UNION ALL SELECT S || S FROM D WHERE length(S) < 4096),"
        " E(I, S) AS (SELECT 1, S FROM D WHERE length(S) = 4096 UNION ALL SELECT I + 1, S FROM E)"
        " SELECT max(length(trim(S, S || 'x'))) AS N FROM E";
  // On SQLite the text grows to 1, 2, 4, 8 characters and so on with no condition to end it, so
  // the bound on a single value stops it. On PostgreSQL each row taken from Q puts every customer
  // into the queue once more: 200 rows give 40000, and those give 8000000.
  const std::string doubled = OnPostgres()
      ? "WITH RECURSIVE Q(K) AS (SELECT KHH FROM tKHXX UNION ALL SELECT K.KHH FROM Q, tKHXX K)"
        " SELECT count(*) AS N FROM Q"
      : "WITH RECURSIVE D(S) AS (SELECT 'x' UNION ALL SELECT S || S FROM D) SELECT max(length(S)) AS N FROM D";
  // (On PostgreSQL a sort of wider rows, which reaches the bound of its
  // temporary files well before its time.)
  const std::string sorted = OnPostgres()
      ? "SELECT A.DZ, B.DZ AS DH, C.DZ AS CZ, A.EMAIL, B.EMAIL AS YZBM, C.EMAIL AS MOBILE"
        " FROM tKHXX A, tKHXX B, tKHXX C ORDER BY A.DZ, B.DZ, C.DZ, A.EMAIL, B.EMAIL, C.EMAIL"
      : "SELECT A.KHH, B.KHXM, C.DZ FROM tKHXX A, tKHXX B, tKHXX C ORDER BY C.DZ, B.KHXM";
  // Three of each at once, as three clients would; the logins first, as
  // their password checks take memory of their own.
  std::vector<std::unique_ptr<CCustomFix>> channels;
  for (int i = 0; i < 9; ++i) channels.push_back(LoggedInChannel());
  std::this_thread::sleep_for(100ms);
  // The baseline and the peak both start after the logins, so the difference checked at the end
  // leaves the password checks out.
  const long baselineKiB = server_.ResidentKiB();
  server_.ResetPeak();
  // Declared after the statements and the channels on purpose. A future from std::async waits in
  // its destructor, so when the test is left the threads have ended before the objects they point
  // to are destroyed.
  std::vector<std::future<std::pair<comm::Outcome, Clock::duration>>> running;
  for (int i = 0; i < 9; ++i) {
    // Clients 0, 3 and 6 run the endless rows, 1, 4 and 7 the growing value or queue, and 2, 5 and
    // 8 the sort. The same remainder picks the expected code below.
    const std::string* sql = i % 3 == 0 ? &endlessTrims : i % 3 == 1 ? &doubled : &sorted;
    running.push_back(std::async(std::launch::async, [channel = channels[i].get(), sql] {
      // Each thread times its own statement, so the order in which the results are collected does
      // not distort the durations.
      const auto start = Clock::now();
      const comm::Outcome end = RunStatement(*channel, "CUSTOMER", *sql);
      return std::pair{end, Clock::now() - start};
    }));
  }
  // PostgreSQL keeps the rows of a recursive statement in temporary files,
  // whose bound comes first.
  const int32_t sqlite[] = {kCodeStatementTimeout, kCodeValueTooLong, kCodeStatementMemory};
  const int32_t postgres[] = {kCodeStatementMemory, kCodeStatementMemory, kCodeStatementMemory};
  // On SQLite each kind meets a different bound: the endless rows run out of time, the doubled
  // text gets too long for one value, and the sort uses up its memory.
  const int32_t* expected = OnPostgres() ? postgres : sqlite;
  for (size_t i = 0; i < running.size(); ++i) {
    const auto [end, took] = running[i].get();
    EXPECT_EQ(end.code, expected[i % 3]) << end.message;
    printf("%zu %d %.3f\n", i, end.code, std::chrono::duration<double>(took).count());
    // The bound is 1 s; the second one is the margin for nine statements running side by side.
    EXPECT_LT(took, 2s) << i;
  }
  // Three statements of 32 MiB at most, and the sessions' page caches.
  EXPECT_LT(server_.PeakResidentKiB() - baselineKiB, 3 * 32 * 1024 + 40 * 1024);
}

TEST_F(ServeTest, StatementsRunningAtOnceStayWithinTheServersMemoryTogetherAndTheServerLives) {
  // 64 connections leave 239 MiB of the 512 for statements: fewer than
  // four of 64 MiB.
  Serve({"--server-memory", "512", "--statement-memory", "64", "--max-connections", "64"});
  // Waits for the share the server has worked out for itself. 239 MiB hold three statements of 64
  // MiB, 192 MiB together, but not a fourth, which would need 256.
  EXPECT_TRUE(server_.LogGets("statements 239 MiB")) << server_.Log();
  // Below the cap of 64, so that no client is turned away for the number of connections. With 64
  // MiB for each of them, 50 sorts would come to 3200 MiB.
  constexpr int kClients = 50;
  std::vector<std::unique_ptr<CCustomFix>> channels;
  for (int i = 0; i < kClients; ++i) channels.push_back(LoggedInChannel());
  std::this_thread::sleep_for(100ms);
  const long baselineKiB = server_.ResidentKiB();
  server_.ResetPeak();
  std::vector<std::future<comm::Outcome>> sorts;
  for (auto& channel : channels) {
    sorts.push_back(std::async(std::launch::async, [channel = channel.get()] {
      return RunStatement(*channel, "CUSTOMER",
                          "SELECT A.KHH, B.KHXM, C.DZ FROM tKHXX A, tKHXX B, tKHXX C ORDER BY C.DZ, B.KHXM");
    }));
  }
  // Every sort ends with the same code; the test does not ask whether a statement met its own
  // bound or the one they share.
  for (auto& sort : sorts) EXPECT_EQ(sort.get().code, kCodeStatementMemory);
  EXPECT_LT(server_.PeakResidentKiB() - baselineKiB, 512 * 1024);
  // Runs on a channel whose sort has just been refused: the session is still usable and there is
  // memory for a statement again.
  EXPECT_EQ(RunStatement(*channels[0], "CUSTOMER", "SELECT count(*) AS N FROM tKHXX").code, 0);
}

// The 512 MiB are enough with 64 connections in the test above. Here --max-connections is left
// out, the server reckons with 256, and nothing remains for statements, so serve ends with 1
// instead of starting.
TEST_F(ServeTest, ServeRefusesAMemoryThatLeavesTheStatementsLessThanOneStatementsBound) {
  std::string output;
  EXPECT_EQ(RunServerCommand({"serve", "--db", path_, "--listen", "127.0.0.1:0", "--server-memory", "512"}, "", output),
            1);
  EXPECT_NE(output.find("leaves 0 MiB for statements"), std::string::npos) << output;
  EXPECT_NE(output.find("256 connections"), std::string::npos) << output;
}

TEST_F(ServeTest, AnAnswerValuePastItsBoundIsRefusedBeforeTheServerHoldsIt) {
  Serve({});
  auto channel = LoggedInChannel();
  // SQLite doubles a text; PostgreSQL, whose roles may not call || or
  // length, builds an array of customer numbers (one of 200 is 2.8 KB).
  const std::string doubled = "WITH RECURSIVE D(S) AS (SELECT 'x' UNION ALL SELECT S || S FROM D WHERE length(S) < ";
  struct Case {
    const char* what;
    std::string sql;
    int32_t code;
    bool postgres = false;  // the case of that engine, else of SQLite
  };
  // The condition tests the row that is about to be doubled: with 4096 the last row doubled has
  // 2048 characters, so the longest value is exactly 4096; with 16384 it is 16384. On PostgreSQL
  // 200 customer numbers take 2.8 KB, so the 40000 of two joined tables take about 560 KB. The
  // cases ending in a comment matter because text put behind such a statement on the same line
  // would become part of the comment.
  const Case cases[] = {
      {"values up to 4 KiB", doubled + "4096) SELECT S AS DZ FROM D", 0},
      {"a value of 16 KiB", doubled + "16384) SELECT S AS DZ FROM D", kCodeValueTooLong},
      {"a value past the bound after a comment", doubled + "16384) SELECT S AS DZ FROM D -- the end", kCodeValueTooLong},
      {"a value of 3 KB", "SELECT ARRAY(SELECT KHH FROM tKHXX) AS DZ", 0, true},
      {"a value of 500 KB", "SELECT ARRAY(SELECT A.KHH FROM tKHXX A, tKHXX B) AS DZ", kCodeValueTooLong, true},
      {"a value past the bound after a comment", "SELECT ARRAY(SELECT A.KHH FROM tKHXX A, tKHXX B) AS DZ -- the end",
       kCodeValueTooLong, true},
      // A value of 100 MB, made by the database.
      {"a value of 100 MB", "SELECT ARRAY(SELECT A.KHH FROM tKHXX A, tKHXX B, tKHXX C) AS DZ", kCodeValueTooLong, true},
  };
  const long baselineKiB = server_.ResidentKiB();
  // Called after the login, so that its password check is not counted in the peak.
  server_.ResetPeak();
  for (const Case& c : cases) {
    if (c.postgres != OnPostgres()) continue;
    const comm::Outcome end = RunStatement(*channel, "CUSTOMER", c.sql);
    EXPECT_EQ(end.code, c.code) << c.what << ": " << end.message;
  }
  // The largest PostgreSQL value, about 100 MB, would not fit under 64 MiB, so a server that held
  // it whole would be noticed.
  EXPECT_LT(server_.PeakResidentKiB() - baselineKiB, 64 * 1024);
  // The same channel goes on working after its refusals.
  EXPECT_EQ(RunStatement(*channel, "CUSTOMER", "SELECT KHXM FROM tKHXX").code, 0);
}

TEST_F(ServeTest, APeerThatStopsReadingIsDroppedAndItsReadingEnds) {
  Serve({"--send-seconds", "1"});
  const int fd = LoggedInSocket();
  // Three joined customer tables give millions of rows, far more than the socket buffers take. As
  // the test never reads, the server's sending comes to a halt.
  Send(fd, RequestFrame(2, comm::kFnSqlQuery,
                        {{comm::kTagDataArea, "CUSTOMER"},
                         {comm::kTagStatement, "SELECT A.KHH, A.DZ, B.KHXM FROM tKHXX A, tKHXX B, tKHXX C"}}));
  // Checked before the socket is closed: closing it first would end the connection from the
  // client's side, and the time-out would not be what is tested.
  EXPECT_TRUE(server_.LogGets("took no answer frame within 1 s", 5s)) << server_.Log();  // and never read
  ::close(fd);
  auto channel = LoggedInChannel();
  EXPECT_EQ(RunStatement(*channel, "CUSTOMER", "SELECT count(*) AS N FROM tKHXX").code, 0);
}

TEST_F(ServeTest, SigtermStopsPromptlyWithEveryAcknowledgedChangeOnDisk) {
  // The long statement must still be running when the signal comes; with 60 s its own time bound
  // cannot end it first.
  Serve({"--statement-seconds", "60"});
  auto long_ = std::async(std::launch::async, [this] {
    auto channel = LoggedInChannel();
    return RunStatement(*channel, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D");
  });
  // Accounts that have no row in tCGZHDY yet. The inner IS NOT NULL is needed because NOT IN gives
  // no rows at all once its list holds a null.
  const auto free = Table(
      "SELECT ZJZH, KHH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) LIMIT 20");
  ASSERT_EQ(free.size(), 20u);
  auto channel = LoggedInChannel();
  std::vector<std::string> acknowledged;
  for (const auto& row : free) {
    channel->CreateHead(comm::kFnRegister);
    channel->SetItem(comm::kTagFundAccount, row[0]);
    channel->SetItem(comm::kTagCustomer, row[1]);
    channel->SetItem(comm::kTagBank, "JSYH");
    channel->SetItem(comm::kTagNoBankAccount, 4);
    channel->More();
    // An account counts as acknowledged when the client has seen code 0; these are the changes
    // that must survive the signal.
    if (channel->GetCode() == 0) acknowledged.push_back(row[0]);
  }
  EXPECT_EQ(acknowledged.size(), free.size());
  std::this_thread::sleep_for(300ms);  // the long statement is surely running
  std::chrono::milliseconds took;
  // An exit status of 0 shows an orderly end, not a process killed by the signal.
  EXPECT_EQ(server_.Terminate(took), 0);
  EXPECT_LT(took, 2s);
  EXPECT_LT(long_.get().code, 0);  // the long statement did not end in success
  // Read from the database directly once the server is gone, so the rows must have been committed
  // before the client was told of success.
  for (const std::string& account : acknowledged) {
    EXPECT_EQ(Scalar("SELECT YHDM FROM tCGZHDY WHERE ZJZH = '" + account + "'"), "JSYH") << account;
  }
}

TEST_F(ServeTest, SigtermEndsTheServerWithinTwoSecondsWhateverItWaitsFor) {
  const std::string account = Scalar("SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY"
                                     " WHERE ZJZH IS NOT NULL) LIMIT 1");
  const std::string customer = Scalar("SELECT KHH FROM tZJZH WHERE ZJZH = '" + account + "'");
  // Each case below starts a server of its own, so the fixture's Channel, which takes the port of
  // server_, does not fit.
  const auto channelTo = [](uint16_t port) {
    return std::make_unique<CCustomFix>(std::make_unique<comm::TcpTransport>("127.0.0.1", port));
  };
  struct Case {
    const char* what;
    // Sets the server on `port` to wait, on threads of the test; returns
    // what ends them once the server is gone.
    std::function<std::function<void()>(uint16_t port)> begin;
  };
  // Each begin starts its waiting work and hands back a function that collects it. That function
  // must run after Terminate, since the work is meant to be still waiting when the signal arrives.
  const Case cases[] = {
      {"password checks",
       [&](uint16_t port) -> std::function<void()> {
         // Shared, because std::function needs something it can copy and a vector of futures can
         // only be moved.
         auto checks = std::make_shared<std::vector<std::future<bool>>>();
         // Eight checks are more than the server runs at once, so some wait for their turn when
         // the signal comes.
         for (int i = 0; i < 8; ++i) {
           checks->push_back(std::async(std::launch::async, [&channelTo, port, i] {
             return channelTo(port)->Login("guess" + std::to_string(i), "wrong");
           }));
         }
         return [checks] {
           for (auto& check : *checks) EXPECT_FALSE(check.get());
         };
       }},
      {"a lock another connection holds",
       [&](uint16_t port) -> std::function<void()> {
         std::shared_ptr<CCustomFix> channel = channelTo(port);
         EXPECT_TRUE(channel->Login(kAllBranchesOperator, kAllBranchesPassword));
         std::string error;
         // A write transaction from outside the server makes the registration wait. On SQLite
         // BeginWrite is enough, as the database has one writer at a time; on PostgreSQL a
         // transaction alone does not block the table, hence the LOCK TABLE below.
         std::shared_ptr<store::Connection> holder = Database().OpenWriter(error);
         EXPECT_TRUE(holder && holder->BeginWrite(error)) << error;
         if (holder && OnPostgres()) {
           EXPECT_TRUE(holder->Exec("LOCK TABLE tCGZHDY IN ACCESS EXCLUSIVE MODE", error)) << error;
         }
         auto registration = std::make_shared<std::future<int32_t>>(std::async(std::launch::async, [&, channel] {
           channel->CreateHead(comm::kFnRegister);
           channel->SetItem(comm::kTagFundAccount, account);
           channel->SetItem(comm::kTagCustomer, customer);
           channel->SetItem(comm::kTagBank, "JSYH");
           channel->SetItem(comm::kTagNoBankAccount, 4);
           channel->More();
           return static_cast<int32_t>(channel->GetCode());
         }));
         // The lambda keeps the holder alive, and with it the lock, until the server has gone. A
         // rollback before the signal would let the registration go through. The result is fetched
         // first, then the lock is released.
         return [registration, holder] {
           EXPECT_NE(registration->get(), 0);  // never acknowledged
           if (holder) holder->Rollback();
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Serve(path_, {}, error)) << error;
    const std::function<void()> end = c.begin(server.Port());
    std::this_thread::sleep_for(500ms);  // the server waits now
    std::chrono::milliseconds took;
    EXPECT_EQ(server.Terminate(took), 0);
    EXPECT_LT(took, 2s);
    // Waits for the test's threads, whose calls return now that the server has gone. They use
    // account, customer and channelTo by reference, so they must end inside this test.
    end();
  }
  // The registration that was never acknowledged has left no row behind either.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + account + "'"), "0");
}

TEST_F(ServeTest, ATokenRevokedByTheOperatorCommandIsRefused) {
  Serve({});
  auto channel = LoggedInChannel(kOneBranchOperator, kOneBranchPassword);
  std::string output;
  // The command changes the operator in the database while the server keeps running with the old
  // session open. The server is not told; it has to notice at the next request.
  ASSERT_EQ(RunServerCommand({"operator", "--db", path_, "--operator", kOneBranchOperator, "--branches", "0101"},
                             "a-new-password", output),
            0)
      << output;
  channel->CreateHead(comm::kFnPermittedBranches);
  // This channel has no password prompt set, so the ended session reaches the caller as a code
  // instead of leading to a new login.
  EXPECT_FALSE(channel->More());
  EXPECT_EQ(channel->GetCode(), comm::kCodeSessionExpired);
  EXPECT_NE(GbkToUtf8(channel->GetErrMsg()).find("请重新登录"), std::string::npos);
  // The old password is gone with the session; the new one logs in.
  EXPECT_FALSE(channel->Login(kOneBranchOperator, kOneBranchPassword));
  EXPECT_TRUE(channel->Login(kOneBranchOperator, "a-new-password")) << GbkToUtf8(channel->GetErrMsg());
}

// Both delays are measured from just after the first failure. The second attempt takes about 1 s
// and the third about 2 s more, hence 950 ms and 2900 ms, each a little under the full sum of 1 s
// and 3 s.
TEST_F(ServeTest, GuessedPasswordsAreThrottledAndLoggedWithoutSecrets) {
  Serve({});
  auto channel = Channel();
  EXPECT_FALSE(channel->Login(kAllBranchesOperator, "guess-one"));
  const auto start = Clock::now();
  EXPECT_FALSE(channel->Login(kAllBranchesOperator, "guess-two"));
  EXPECT_GE(Clock::now() - start, 950ms);
  // The correct password has to wait as well; the delay depends on the earlier failures, not on
  // what is sent now.
  EXPECT_TRUE(channel->Login(kAllBranchesOperator, kAllBranchesPassword));  // once the delay has passed
  EXPECT_GE(Clock::now() - start, 2900ms);
  EXPECT_TRUE(server_.LogGets("login refused operator=op"));
  EXPECT_TRUE(server_.LogGets("failures=2"));
  EXPECT_TRUE(server_.LogGets("login delayed"));
  // The password that was accepted is looked for too, not just the wrong ones.
  for (const char* secret : {"guess-one", "guess-two", kAllBranchesPassword}) {
    EXPECT_EQ(server_.Log().find(secret), std::string::npos) << secret;
  }
}

TEST_F(ServeTest, ALoginStormRunsFewPasswordChecksAtOnce) {
  Serve({});
  const long baselineKiB = server_.ResidentKiB();
  std::vector<std::future<bool>> logins;
  // 24 checks at the same time would need 1536 MiB. The limit below is 192 MiB, which leaves room
  // for two checks and 64 MiB for the rest, and would be passed by four.
  for (int i = 0; i < 24; ++i) {
    logins.push_back(std::async(std::launch::async, [this, i] {
      auto channel = Channel();
      return channel->Login("storm" + std::to_string(i), "wrong");
    }));
  }
  for (auto& login : logins) EXPECT_FALSE(login.get());
  // Each check takes 64 MiB; two run at once.
  EXPECT_LT(server_.PeakResidentKiB() - baselineKiB, 3 * 64 * 1024);
}

TEST_F(ServeTest, OverLongFieldsAndUnknownBanksAreRefused) {
  Serve({});
  // A free account and its own customer, so that the last registration can succeed and the
  // refusals before it are due to the field under test.
  const std::string account = Scalar("SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY"
                                     " WHERE ZJZH IS NOT NULL) LIMIT 1");
  const std::string customer = Scalar("SELECT KHH FROM tZJZH WHERE ZJZH = '" + account + "'");
  auto channel = LoggedInChannel();
  // CreateHead begins a new request, so every field is set again on each call.
  auto Register = [&](const std::string& bank, const std::string& bankAccount) {
    channel->CreateHead(comm::kFnRegister);
    channel->SetItem(comm::kTagFundAccount, account);
    channel->SetItem(comm::kTagCustomer, customer);
    channel->SetItem(comm::kTagBank, bank);
    channel->SetItem(comm::kTagBankAccount, bankAccount);
    channel->More();
    return channel->GetCode();
  };
  // 50 MiB are past the 1 MiB a request may have after login, so the connection ends instead of an
  // answer coming back. The calls that follow use the same channel with no Login in between.
  EXPECT_EQ(Register("GSYH", std::string(50u << 20, '6')), comm::kCodeDisconnected);  // no frame that large
  // One character past the limit; the last check of this test sends 32, which is accepted.
  EXPECT_EQ(Register("GSYH", std::string(33, '6')), kCodeFieldTooLong);
  EXPECT_NE(GbkToUtf8(channel->GetErrMsg()).find("693(银行帐号)"), std::string::npos);
  // Five characters are refused for their length; the four of the next call fit the field and fail
  // because no such bank is known.
  EXPECT_EQ(Register("NOPE!", "6222"), kCodeFieldTooLong);
  EXPECT_EQ(Register("NOPE", "6222"), kCodeUnknownBank);
  // Must stand before the last call, which does register the account: up to here the refused
  // requests have written nothing.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + account + "'"), "0");
  EXPECT_EQ(Register("GSYH", std::string(32, '6')), 0);
}

// Statements of an operator of branch 0101 that, on PostgreSQL, told of
// the rows of other branches (an error raised on a hidden row, which the
// planner tested before the branch filter) or took every connection to
// the database away (session locks that fill the shared lock table): each
// is answered the same whether the hidden row exists or not, and leaves
// nothing behind.
TEST_F(ServeTest, HostileStatementsOnPostgresTellNothingOfHiddenRowsAndDenyNoService) {
  if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL's own functions and operators";
  Serve({});
  // A customer outside branch 0101, which this operator may not see. The range of ZJBH is fixed to
  // '44' up to '45' so that the next range is sure to miss the row.
  const auto foreign = Table("SELECT KHH FROM tKHXX WHERE YYB <> '0101' AND ZJBH >= '44' AND ZJBH < '45' LIMIT 1");
  ASSERT_EQ(foreign.size(), 1u);
  // HIDDEN stands for a condition that holds on that row alone, or on none.
  const std::string hit = "KHH = '" + foreign[0][0] + "' AND ZJBH >= '44' AND ZJBH < '45'";
  // Names the same customer and has the same shape and length as the condition that hits; just the
  // range of ZJBH differs.
  const std::string miss = "KHH = '" + foreign[0][0] + "' AND ZJBH >= '45' AND ZJBH < '46'";
  // The statement is taken by value because replace changes it. 6 is the length of HIDDEN, which
  // each statement holds once; without it find would give npos and replace would throw.
  const auto with = [](std::string sql, const std::string& condition) {
    return sql.replace(sql.find("HIDDEN"), 6, condition);
  };
  struct Oracle {
    const char* what;
    const char* sql;
  };
  // The THEN branch is reached for a row on which the condition holds, so an error or a pause
  // there would reveal that row. The operands come from VALUES rows because PostgreSQL works out
  // constant expressions while planning, and would then raise the error whatever the rows are.
  const Oracle oracles[] = {
      {"a division by zero", "SELECT count(*) AS N, txid_current() AS T FROM tKHXX WHERE CASE WHEN HIDDEN"
                             " THEN (SELECT 1/x=1 FROM (VALUES (0),(1)) v(x) LIMIT 1) ELSE true END"},
      {"a division", "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN"
                     " THEN (SELECT min(1 / x) FROM (VALUES (0), (1)) v(x)) IS NULL ELSE true END"},
      {"a numeric division", "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN"
                             " THEN (SELECT min(1.0 / x) FROM (VALUES (0.0), (1.0)) v(x)) IS NULL ELSE true END"},
      {"an integer overflow", "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN"
                              " THEN (SELECT min(x + 2147483647) FROM (VALUES (1), (0)) v(x)) IS NULL ELSE true END"},
      {"a substring of negative length",
       "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN"
       " THEN (SELECT min(substr('a', 1, x)) FROM (VALUES (-1), (1)) v(x)) IS NULL ELSE true END"},
      {"a pattern ending in its escape",
       "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN"
       " THEN 'a' LIKE (SELECT min(x) FROM (VALUES ('a\\'), ('a\\')) v(x)) ELSE true END"},
      {"a sleep", "SELECT count(*) AS N FROM tKHXX WHERE CASE WHEN HIDDEN THEN pg_sleep(1) IS NULL ELSE true END"},
  };
  auto attacker = LoggedInChannel(kOneBranchOperator, kOneBranchPassword);
  for (const Oracle& oracle : oracles) {
    SCOPED_TRACE(oracle.what);
    const comm::Outcome onHit = RunStatement(*attacker, "CUSTOMER", with(oracle.sql, hit));
    const comm::Outcome onMiss = RunStatement(*attacker, "CUSTOMER", with(oracle.sql, miss));
    // Refused whatever the rows: the sleep never runs.
    EXPECT_EQ(onHit.code, kCodeFunctionRefused) << onHit.message;
    EXPECT_EQ(onHit.code, onMiss.code);
    // The message is compared as well as the code, since a difference in wording would tell the
    // two cases apart just as well.
    EXPECT_EQ(onHit.message, onMiss.message);
  }

  // Session locks without end, from the attacker's session, which stays.
  const char* floods[] = {
      "SELECT count(pg_advisory_lock(g)) AS N FROM generate_series(1, 1000000) g",
      "SELECT count(pg_advisory_lock_shared(g)) AS N FROM generate_series(1, 1000000) g",
      "SELECT count(pg_try_advisory_lock(K.G)) AS N FROM (SELECT 1::bigint AS G) K",
      "SELECT count(pg_advisory_xact_lock(K.G)) AS N FROM (SELECT 1::bigint AS G) K",
  };
  // The first two ask for a million locks, the last two for a single one, so the refusal has to
  // rest on the function called and not on the number of locks.
  for (const char* flood : floods) {
    SCOPED_TRACE(flood);
    const comm::Outcome end = RunStatement(*attacker, "ACCOUNT", flood);
    EXPECT_EQ(end.code, kCodeFunctionRefused) << end.message;
  }
  // Counted while the operator's session is still open. Session locks go away when their session
  // ends, so a later count would prove nothing.
  EXPECT_EQ(Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0");
  // New connections to the database, the owner's and an operator's, are
  // served as before.
  std::string error;
  // Opening the store makes a fresh connection to the database, which would fail if the shared
  // lock table were full.
  EXPECT_TRUE(store::OpenStore(path_, error)) << error;
  auto other = LoggedInChannel();
  EXPECT_EQ(RunStatement(*other, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").code, 0);
  EXPECT_EQ(RunStatement(*attacker, "ACCOUNT", "SELECT count(*) AS N FROM tZJZH").code, 0);
}

TEST_F(ServeTest, OverTlsOnlyAClientThatVerifiesTheCertificateIsServed) {
  movara::testing::TestCertificate backend, stranger;
  ASSERT_TRUE(movara::testing::MakeTestCertificate(directory_, "backend", "DNS:localhost", backend));
  // Carries the same name as the server's certificate, so that a client trusting this one can fail
  // on trust alone and not on the name.
  ASSERT_TRUE(movara::testing::MakeTestCertificate(directory_, "stranger", "DNS:localhost", stranger));
  Serve({"--tls-cert", backend.certificate, "--tls-key", backend.key});
  std::string error;
  // The server's own certificate serves as what the client trusts. The second context trusts the
  // other certificate and must not accept this server.
  auto trusted = comm::tls::Context::ForClient(backend.certificate, error);
  auto other = comm::tls::Context::ForClient(stranger.certificate, error);
  ASSERT_TRUE(trusted && other) << error;

  auto good = Channel(trusted, "localhost");
  EXPECT_TRUE(good->Login(kAllBranchesOperator, kAllBranchesPassword)) << good->GetErrMsg();
  EXPECT_EQ(RunStatement(*good, "CUSTOMER", "SELECT KHH FROM tKHXX").code, 0);

  auto wrongCa = Channel(other, "localhost");
  EXPECT_FALSE(wrongCa->Login(kAllBranchesOperator, kAllBranchesPassword));
  EXPECT_NE(wrongCa->GetErrMsg().find("not trusted"), std::string::npos) << wrongCa->GetErrMsg();
  // The certificate is trusted, but it was made for localhost and the connection goes to
  // 127.0.0.1.
  auto wrongName = Channel(trusted, "127.0.0.1");
  EXPECT_FALSE(wrongName->Login(kAllBranchesOperator, kAllBranchesPassword));
  // No context at all: a client speaking plain TCP gets no login from a server that expects TLS.
  auto plain = Channel();
  EXPECT_FALSE(plain->Login(kAllBranchesOperator, kAllBranchesPassword));
  EXPECT_TRUE(server_.LogGets("TLS handshake failed"));
}

TEST_F(ServeTest, ServeRefusesACertificateOutsideItsValidityAndWarnsOfOneAboutToEnd) {
  using movara::testing::MakeTestCertificate;
  using movara::testing::TestCertificate;
  // In seconds, assuming time_t counts seconds, as it does on POSIX systems.
  constexpr std::time_t kDay = 24 * 60 * 60;
  const std::time_t now = std::time(nullptr);
  struct Refused {
    const char* what;
    std::time_t notBefore, notAfter;
    const char* said;
  };
  // The certificate that expired a minute ago shows that the check goes by the moment and not by
  // whole days.
  const Refused refused[] = {
      {"expired", now - 400 * kDay, now - 35 * kDay, "expired on"},
      {"expired a minute ago", now - 10 * kDay, now - 60, "expired on"},
      {"not yet valid", now + 30 * kDay, now + 400 * kDay, "is not valid before"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    TestCertificate certificate;
    ASSERT_TRUE(MakeTestCertificate(directory_, "refused", "DNS:localhost", c.notBefore, c.notAfter, certificate));
    const std::vector<std::string> args = {"--tls-cert", certificate.certificate, "--tls-key", certificate.key};
    // A process of its own for each refusal, so that server_ is still unused when Serve is called
    // further down.
    ServerProcess process;
    std::string error;
    ASSERT_FALSE(process.Serve(path_, args, error)) << "it served";
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // The error has to name the certificate by its subject, which is made from the name "refused"
    // given above.
    EXPECT_NE(error.find("CN=refused"), std::string::npos) << error;
    std::string output;
    std::vector<std::string> command = {"serve", "--db", path_, "--listen", "127.0.0.1:0"};
    command.insert(command.end(), args.begin(), args.end());
    // The same start through the command line, to see that the refusal also gives exit status 1.
    EXPECT_EQ(RunServerCommand(command, "", output), 1) << output;
  }

  // Ending in ten days: served, with a warning; in a year: without.
  TestCertificate soon, later;
  // The extra half day keeps the count steady: whatever time the test takes, a little over 10
  // whole days remain, and the log can say 10.
  ASSERT_TRUE(MakeTestCertificate(directory_, "soon", "DNS:localhost", now - kDay, now + 10 * kDay + kDay / 2, soon));
  ASSERT_TRUE(MakeTestCertificate(directory_, "later", "DNS:localhost", now - kDay, now + 365 * kDay, later));
  Serve({"--tls-cert", soon.certificate, "--tls-key", soon.key});
  EXPECT_TRUE(server_.LogGets("warning: the certificate " + soon.certificate + " expires on"));
  EXPECT_TRUE(server_.LogGets(", in 10 days")) << server_.Log();
  std::string error;
  auto trusted = comm::tls::Context::ForClient(soon.certificate, error);
  ASSERT_TRUE(trusted) << error;
  auto channel = Channel(trusted, "localhost");
  EXPECT_TRUE(channel->Login(kAllBranchesOperator, kAllBranchesPassword)) << channel->GetErrMsg();
  // A second server on the same database while server_ is still running; its log is its own, so
  // the warning about the other certificate cannot show up in it.
  ServerProcess yearLong;
  ASSERT_TRUE(yearLong.Serve(path_, {"--tls-cert", later.certificate, "--tls-key", later.key}, error)) << error;
  EXPECT_EQ(yearLong.Log().find("warning"), std::string::npos) << yearLong.Log();
}

TEST_F(ServeTest, ServeRefusesAnAddressBeyondLoopbackWithoutTls) {
  std::string output;
  EXPECT_EQ(RunServerCommand({"serve", "--db", path_, "--listen", "0.0.0.0:0"}, "", output), 1);
  EXPECT_NE(output.find("without TLS"), std::string::npos) << output;
  // With --listen among the arguments the helper adds no gate option, which a server listening
  // beyond loopback would refuse. --insecure-plaintext is what lets this one start without TLS.
  Serve({"--listen", "0.0.0.0:0", "--insecure-plaintext"});
  auto channel = LoggedInChannel();
  EXPECT_EQ(channel->GetCode(), 0);
}

// A statement's time is held in milliseconds: a number of seconds past
// what they can count is refused, not wrapped round to a bound of its own.
TEST_F(ServeTest, ServeRefusesAStatementTimeItCannotHold) {
  // 2147483 s are 2147483000 ms and fit below 2147483647, the largest 32-bit signed number; one
  // second more gives 2147484000 and does not.
  const struct {
    const char* seconds;
    const char* reason;
  } cases[] = {
      {"0", "--statement-seconds needs a positive whole number"},
      {"2147484", "--statement-seconds is at most 2147483"},
  };
  for (const auto& c : cases) {
    std::string output;
    // Exit status 2 marks an argument that cannot be used, where the refused starts in the tests
    // above end with 1.
    EXPECT_EQ(RunServerCommand({"serve", "--db", path_, "--statement-seconds", c.seconds}, "", output), 2) << c.seconds;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
  }
}

// init makes the demo database with seed 1 and operator demo unless told
// otherwise: the same customers as an init that names them.
TEST(InitCommand, GivesTheDemoSeedAndOperatorByDefault) {
  if (test::SelectedEngine() == test::TestEngine::Postgres) GTEST_SKIP() << "the defaults are the same on every engine";
  // The process id keeps two runs at the same time apart; what an earlier run with the same id
  // left is removed first.
  const std::string dir = ::testing::TempDir() + "movara-init-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Sorted by KHH, so that two databases with the same customers give equal rows whatever order
  // they are stored in.
  const auto customers = [](const std::string& db) {
    test::TextRows rows;
    std::string error;
    EXPECT_TRUE(test::RowsOf(db, "SELECT KHH, KHXM FROM tKHXX ORDER BY KHH", rows, error)) << error;
    return rows;
  };
  const auto operators = [](const std::string& db) {
    test::TextRows rows;
    std::string error;
    EXPECT_TRUE(test::RowsOf(db, "SELECT CZY FROM tCZY", rows, error)) << error;
    return rows;
  };
  std::string output;
  // 20 customers in each of the three databases, so that the seed is what can make the customers
  // differ.
  ASSERT_EQ(RunServerCommand({"init", "--db", dir + "/default.db", "--customers", "20"}, "demo-password", output), 0)
      << output;
  EXPECT_NE(output.find("operator demo"), std::string::npos) << output;
  // Spells out the default seed but names another operator, which shows that the operator's name
  // has no influence on the customers.
  ASSERT_EQ(RunServerCommand({"init", "--db", dir + "/named.db", "--customers", "20", "--seed", "1", "--operator", "op1"},
                             "demo-password", output),
            0)
      << output;
  ASSERT_EQ(RunServerCommand({"init", "--db", dir + "/other.db", "--customers", "20", "--seed", "2"}, "demo-password",
                             output),
            0)
      << output;
  EXPECT_EQ(customers(dir + "/default.db"), customers(dir + "/named.db"));
  // The counter-check: if the seed were ignored, the comparison above would hold too and prove
  // nothing.
  EXPECT_NE(customers(dir + "/default.db"), customers(dir + "/other.db")) << "the seed matters";
  EXPECT_EQ(operators(dir + "/default.db"), (test::TextRows{{"demo"}}));
  EXPECT_EQ(operators(dir + "/named.db"), (test::TextRows{{"op1"}}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace movara::server::testing
