// TLS between the TCP transport and the listener, over loopback, with
// throwaway certificates: the client verifies the back-end's certificate
// and name, and the channel works as over plain TCP.

#include "platform/comm/Channel.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "tests/platform/comm/ToyService.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace {

using namespace movara::comm;
using movara::testing::MakeTestCertificate;
using movara::testing::TestCertificate;

// Starts a listener on a free loopback port for each fixture test and connects channels whose
// client context trusts a chosen file and addresses a chosen host. The certificates are made once
// for the suite and shared through static accessors, while the toy service and the listener are
// new for each test, so recorded peers start out empty. SetUp has to start the listener before
// Channel can ask it for its port. The last test needs no listener: it checks how contexts are
// refused when files are missing or do not belong together.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's directory,
    // which TearDownTestSuite removes whole.
    Directory() = std::filesystem::temp_directory_path() / ("movara-tls-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(Directory());
    ASSERT_TRUE(MakeTestCertificate(Directory(), "backend", "DNS:localhost", Backend()));
    // Holds the same name as the back-end's certificate, so a client that trusts only this one
    // fails on trust and not on the name.
    ASSERT_TRUE(MakeTestCertificate(Directory(), "stranger", "DNS:localhost", Stranger()));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Directory()); }

  void SetUp() override {
    std::string error;
    auto context = tls::Context::ForServer(Backend().certificate, Backend().key, error);
    ASSERT_TRUE(context) << error;
    ListenerOptions options;
    options.tls = context;
    listener = std::make_unique<TcpListener>(
        service,
        [this](const std::string& line) {
          std::lock_guard lock(logMutex);
          log.push_back(line);
        },
        options);
    // Port 0 lets the system pick a free port; Channel reads the real one from listener->Port().
    ASSERT_TRUE(listener->Start("127.0.0.1:0", error)) << error;
  }

  // A channel to the listener trusting `caFile`, addressed as `host`.
  std::unique_ptr<CCustomFix> Channel(const std::string& caFile, const std::string& host = "localhost") {
    std::string error;
    auto context = tls::Context::ForClient(caFile, error);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a channel.
    EXPECT_TRUE(context) << error;
    return std::make_unique<CCustomFix>(std::make_unique<TcpTransport>(host, listener->Port(), context));
  }

  static std::filesystem::path& Directory() {
    static std::filesystem::path directory;
    return directory;
  }
  static TestCertificate& Backend() {
    static TestCertificate certificate;
    return certificate;
  }
  static TestCertificate& Stranger() {
    static TestCertificate certificate;
    return certificate;
  }

  std::shared_ptr<toy::ToyService> service = std::make_shared<toy::ToyService>();
  std::unique_ptr<TcpListener> listener;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(TlsTest, AClientThatTrustsTheCertificateIsServedAsOverTcp) {
  auto comm = Channel(Backend().certificate);
  ASSERT_TRUE(comm->Login("alice", "pw")) << comm->GetErrMsg();
  comm->CreateHead(toy::kFnCount);
  comm->SetItem(toy::kTagCount, 20000L);
  comm->SetItem(toy::kTagLabel, "tls");
  comm->SetAsyncAns(true);
  long packages = 0;
  std::string last;
  while (comm->More()) {
    ++packages;
    last = comm->GetItem(toy::kTagLabel);
  }
  // A loop that stopped early must not pass, so the code, the package count and the last label are
  // all checked after it.
  EXPECT_EQ(comm->GetCode(), 0) << comm->GetErrMsg();
  EXPECT_EQ(packages, 20000);
  // kFnCount has no fixed packages before the counted ones, so indexes run from 0 and the last of
  // 20000 is 19999.
  EXPECT_EQ(last, "tls#19999");
}

TEST_F(TlsTest, ClientsThatCannotVerifyTheBackEndAreRefused) {
  struct Case {
    const char* what;
    std::string caFile;
    std::string host;
    const char* reason;
  } cases[] = {
      {"another CA", Stranger().certificate, "localhost", "the certificate is not trusted"},
      {"a name the certificate does not hold", Backend().certificate, "127.0.0.1", "mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto comm = Channel(c.caFile, c.host);
    EXPECT_FALSE(comm->Login("alice", "pw"));
    EXPECT_EQ(comm->GetCode(), kCodeDisconnected);
    EXPECT_NE(comm->GetErrMsg().find(c.reason), std::string::npos) << comm->GetErrMsg();
  }
  EXPECT_TRUE(service->Peers().empty());  // no session was ever opened

  // A plain client gets no further than the handshake either.
  CCustomFix plain(std::make_unique<TcpTransport>("127.0.0.1", listener->Port()));
  EXPECT_FALSE(plain.Login("alice", "pw"));
  // Any negative code will do; the test does not fix which one a plain client gets.
  EXPECT_LT(plain.GetCode(), 0);
  EXPECT_TRUE(service->Peers().empty());
}

TEST(TlsContext, UnreadableOrMismatchedFilesAreRefusedWithTheirName) {
  const auto directory = std::filesystem::temp_directory_path() / ("movara-tls-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  TestCertificate one, two;
  ASSERT_TRUE(MakeTestCertificate(directory, "one", "DNS:localhost", one));
  ASSERT_TRUE(MakeTestCertificate(directory, "two", "DNS:localhost", two));
  const std::string missing = (directory / "missing.pem").string();
  struct Case {
    // `named` is the path the error must contain. In the third case both files can be read but do
    // not form a pair, and the key file is the one to be named.
    std::string certificate, key, named;
  } cases[] = {{missing, one.key, missing}, {one.certificate, missing, missing}, {one.certificate, two.key, two.key}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(tls::Context::ForServer(c.certificate, c.key, error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(tls::Context::ForClient(missing, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  std::filesystem::remove_all(directory);
}

}  // namespace
