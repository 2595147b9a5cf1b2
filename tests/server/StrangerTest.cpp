// movara-server serve against peers that have not logged in: floods of
// idle and half-open connections, peers that never log in, and what such
// peers may make the server hold before their login succeeds. Each attack
// runs against a server process of its own.

#include "tests/server/RawClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/TestCertificates.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps `count` connections to the port open, each begun by `begin`, and
// opens a new one for each that the server closes, until it goes.
class Flood {
 public:
  Flood(uint16_t port, int count, std::function<void(int)> begin)
      : thread_([this, port, count, begin = std::move(begin)] {
          std::vector<int> fds;
          while (!stop_) {
            while (static_cast<int>(fds.size()) < count && !stop_) {
              fds.push_back(Connect(port));
              begin(fds.back());
              ++opened_;
            }
            std::vector<pollfd> polled;
            for (int fd : fds) polled.push_back({fd, POLLIN, 0});
            ::poll(polled.data(), polled.size(), 20);
            for (size_t i = polled.size(); i-- > 0;) {
              char sink[512];
              if (polled[i].revents != 0 && ::recv(fds[i], sink, sizeof sink, MSG_DONTWAIT) <= 0) {
                ::close(fds[i]);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
              }
            }
          }
          for (int fd : fds) ::close(fd);
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  int Opened() const { return opened_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

class StrangerTest : public ServerTest {
 protected:
  void Serve(const std::vector<std::string>& args) {
    std::string error;
    ASSERT_TRUE(server_.Serve(path_, args, error)) << error;
  }

  std::unique_ptr<CCustomFix> Channel(const std::string& host = "127.0.0.1",
                                      std::shared_ptr<const comm::tls::Context> tls = nullptr) {
    return std::make_unique<CCustomFix>(std::make_unique<comm::TcpTransport>(host, server_.Port(), std::move(tls)));
  }

  // How long a login of the operator takes; a failed test when it fails.
  Clock::duration TimedLogin(CCustomFix& channel) {
    const auto start = Clock::now();
    EXPECT_TRUE(channel.Login(kAllBranchesOperator, kAllBranchesPassword)) << GbkToUtf8(channel.GetErrMsg());
    return Clock::now() - start;
  }

  ServerProcess server_;
};

TEST_F(StrangerTest, PeersThatGreetAndNeverLogInKeepNoOperatorOutAndGoAtTheirLoginDeadline) {
  Serve({"--max-connections", "20", "--login-seconds", "2"});
  std::vector<int> idle;
  int welcomed = 0;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(Connect(server_.Port()));
    Send(idle.back(), Hello());
    if (ReadFrame(idle.back()).code == 0) ++welcomed;
  }
  EXPECT_EQ(welcomed, 4);  // the strangers one address may have at once; the others were told
  std::this_thread::sleep_for(1100ms);
  // The operator, from the same address, takes the oldest one's place.
  auto channel = Channel();
  EXPECT_LT(TimedLogin(*channel), 1s);
  EXPECT_TRUE(server_.LogGets("its place goes to"));
  const auto start = Clock::now();
  for (int fd : idle) EXPECT_TRUE(Closes(fd));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(server_.LogGets("not logged in within 2 s"));
  for (int fd : idle) ::close(fd);
  // The operator's session outlives the login deadline.
  std::this_thread::sleep_for(1s);
  channel->CreateHead(comm::kFnPermittedBranches);
  EXPECT_TRUE(channel->More()) << GbkToUtf8(channel->GetErrMsg());
}

TEST_F(StrangerTest, HalfOpenTlsHandshakesRenewedAsTheyCloseKeepNoOperatorOut) {
  const std::string other = comm::socketio::LocalAddressBeyondLoopback();
  if (other.empty()) GTEST_SKIP() << "needs an address of this machine besides loopback to log in from";
  movara::testing::TestCertificate backend;
  ASSERT_TRUE(movara::testing::MakeTestCertificate(directory_, "backend", "IP:" + other, backend));
  Serve({"--listen", "0.0.0.0:0", "--tls-cert", backend.certificate, "--tls-key", backend.key, "--max-connections",
         "20"});
  std::string error;
  auto trusted = comm::tls::Context::ForClient(backend.certificate, error);
  ASSERT_TRUE(trusted) << error;
  {
    // The first bytes of a ClientHello, and never the rest.
    Flood flood(server_.Port(), 256, [](int fd) { Send(fd, std::string("\x16\x03\x01", 3)); });
    std::this_thread::sleep_for(1500ms);
    for (int i = 0; i < 3; ++i) {
      auto channel = Channel(other, trusted);
      EXPECT_LT(TimedLogin(*channel), 2s) << i;
    }
    EXPECT_GT(flood.Opened(), 256);  // the server closed some, and the flood renewed them
  }
}

TEST_F(StrangerTest, TheTimeALoginWaitsForItsTurnDoesNotCountAgainstTheLoginDeadline) {
  Serve({"--login-seconds", "1"});
  const int fd = Connect(server_.Port());
  Send(fd, Hello());
  ASSERT_EQ(ReadFrame(fd).code, 0);
  auto login = [&](uint32_t id, const char* password) {
    Send(fd, RequestFrame(id, comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator}, {comm::kTagPassword, password}}));
    comm::Frame frame;
    do {
      frame = ReadFrame(fd);
    } while (frame.kind == comm::FrameKind::Package);
    return frame.code;
  };
  const auto start = Clock::now();
  EXPECT_EQ(login(1, "wrong"), kCodeLoginRefused);
  EXPECT_EQ(login(2, "wrong"), kCodeLoginRefused);  // after 1 s
  EXPECT_EQ(login(3, kAllBranchesPassword), 0);     // after 2 s more
  EXPECT_GE(Clock::now() - start, 2900ms);
  ::close(fd);
}

TEST_F(StrangerTest, AFloodOfLoginsFromOneAddressDelaysAnOperatorElsewhereLittle) {
  const std::string other = comm::socketio::LocalAddressBeyondLoopback();
  if (other.empty()) GTEST_SKIP() << "needs an address of this machine besides loopback to log in from";
  Serve({"--listen", "0.0.0.0:0", "--insecure-plaintext"});
  std::atomic<bool> flooding{true};
  std::vector<std::future<int>> flood;
  for (int i = 0; i < 64; ++i) {
    flood.push_back(std::async(std::launch::async, [&, i] {
      int attempts = 0;
      while (flooding) {
        auto channel = Channel();
        channel->Login("name" + std::to_string(i) + "-" + std::to_string(attempts++), "wrong");
      }
      return attempts;
    }));
  }
  std::this_thread::sleep_for(1s);
  for (int i = 0; i < 3; ++i) {
    auto channel = Channel(other);
    EXPECT_LT(TimedLogin(*channel), 1s) << i;
  }
  flooding = false;
  int attempts = 0;
  for (auto& each : flood) attempts += each.get();
  EXPECT_GT(attempts, 64);
}

}  // namespace
}  // namespace movara::server::testing
