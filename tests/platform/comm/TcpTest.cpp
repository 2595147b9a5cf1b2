// The TCP transport and listener for real, over loopback: the listener
// serves the toy back-end; a hand-written fake server crafts what the
// listener never sends.

#include "platform/comm/Channel.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/text/Gbk.h"
#include "tests/platform/comm/ToyService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace movara::comm;
namespace io = movara::comm::socketio;

constexpr int kTestWaitSeconds = 10;  // bounds every wait of a test that goes wrong

std::unique_ptr<CCustomFix> ChannelTo(uint16_t port) {
  return std::make_unique<CCustomFix>(std::make_unique<TcpTransport>("127.0.0.1", port));
}

void Start(CCustomFix& comm, int32_t function, long count, const std::string& label, bool async) {
  comm.CreateHead(function);
  comm.SetItem(toy::kTagCount, count);
  comm.SetItem(toy::kTagLabel, label);
  comm.SetAsyncAns(async);
}

// Reads up to `limit` more packages; their labels.
std::vector<std::string> ReadLabels(CCustomFix& comm, size_t limit = SIZE_MAX) {
  std::vector<std::string> labels;
  while (labels.size() < limit && comm.More()) labels.push_back(comm.GetItem(toy::kTagLabel));
  return labels;
}

std::vector<std::string> Labels(const std::string& label, int from, int to) {
  std::vector<std::string> labels;
  for (int i = from; i < to; ++i) labels.push_back(label + "#" + std::to_string(i));
  return labels;
}

int RawConnect(uint16_t port) {
  std::string error;
  const int fd = io::Connect("127.0.0.1", port, io::Clock::now() + std::chrono::seconds(kTestWaitSeconds), error);
  EXPECT_GE(fd, 0) << error;
  return fd;
}

void SendRaw(int fd, const std::string& bytes) {
  std::string error;
  io::SocketStream stream(fd);
  EXPECT_EQ(stream.WriteAll(bytes.data(), bytes.size(), io::DeadlineAfter(kTestWaitSeconds), error),
            io::WriteStatus::Ok)
      << error;
}

void SendFrame(int fd, const Frame& frame) {
  std::string bytes;
  EncodeFrame(frame, bytes);
  SendRaw(fd, bytes);
}

Frame ReadFrame(int fd) {
  Frame frame;
  std::string error;
  io::SocketStream stream(fd);
  EXPECT_EQ(io::ReadFrame(stream, io::DeadlineAfter(kTestWaitSeconds), frame, error), io::ReadStatus::Ok) << error;
  return frame;
}

// Reads until the peer closes; false if it does not within the test wait.
bool PeerCloses(int fd) {
  char sink[4096];
  const auto deadline = io::DeadlineAfter(kTestWaitSeconds);
  std::string error;
  while (io::WaitReadable(fd, deadline, error) == io::ReadStatus::Ok) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got <= 0) return true;
  }
  return false;
}

// A frame's length prefix alone, announcing `length` body bytes.
std::string LengthPrefix(uint32_t length) {
  std::string prefix;
  for (int i = 0; i < 4; ++i) prefix.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return prefix;
}

Frame HelloFrame(uint16_t version = kProtocolVersion, const std::string& token = {}) {
  Frame hello;
  hello.kind = FrameKind::Hello;
  hello.version = version;
  hello.text = token;
  return hello;
}

Frame AnswerFrame(FrameKind kind, uint32_t id, const std::string& label = {}, int32_t code = 0) {
  Frame frame;
  frame.kind = kind;
  frame.id = id;
  frame.code = code;
  if (kind == FrameKind::Package) {
    Package p;
    p.AddText(toy::kTagLabel, label);
    frame.fields = p.fields;
  } else {
    frame.text = label;
  }
  return frame;
}

// A hand-written server: connection n runs scripts[n], so that a test can
// put any bytes on the wire.
class FakeServer {
 public:
  using Script = std::function<void(int fd)>;

  explicit FakeServer(std::vector<Script> scripts) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(m_fd, 4), 0);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, scripts = std::move(scripts)] {
      std::string error;
      for (const Script& script : scripts) {
        if (io::WaitReadable(m_fd, io::DeadlineAfter(kTestWaitSeconds), error) != io::ReadStatus::Ok) return;
        const int fd = ::accept(m_fd, nullptr, nullptr);
        ++m_connections;
        script(fd);
        ::close(fd);
      }
    });
  }
  ~FakeServer() {
    m_thread.join();
    ::close(m_fd);
  }
  uint16_t Port() const { return m_port; }
  int Connections() const { return m_connections; }

  // The listener's side of a greeting.
  static void Greet(int fd, uint16_t version = kProtocolVersion) {
    EXPECT_EQ(ReadFrame(fd).kind, FrameKind::Hello);
    Frame welcome;
    welcome.kind = FrameKind::Welcome;
    welcome.version = version;
    SendFrame(fd, welcome);
  }

  // Greets, then answers one request with a package and a good end.
  static void AnswerWell(int fd) {
    Greet(fd);
    const Frame request = ReadFrame(fd);
    SendFrame(fd, AnswerFrame(FrameKind::Package, request.id, "good"));
    SendFrame(fd, AnswerFrame(FrameKind::End, request.id, "done"));
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override { StartListener(service, "127.0.0.1:0"); }
  void TearDown() override {
    service->ReleaseStall();
    listener->Stop();
  }

  void StartListener(std::shared_ptr<toy::ToyService> serving, const std::string& address,
                     ListenerOptions options = {}) {
    listener = std::make_unique<TcpListener>(
        serving,
        [this](const std::string& line) {
          std::lock_guard lock(logMutex);
          log.push_back(line);
        },
        std::move(options));
    std::string error;
    ASSERT_TRUE(listener->Start(address, error)) << error;
  }

  // A fresh listener with these options on a port of its own.
  void RestartWith(ListenerOptions options) {
    listener->Stop();
    StartListener(service, "127.0.0.1:0", std::move(options));
  }

  bool LogHas(const std::string& text) {
    for (const std::string& line : Log()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Waits (bounded) for a connection thread to log `text`.
  bool LogGets(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTestWaitSeconds);
    while (!LogHas(text) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return LogHas(text);
  }

  // Restarts the listener on the same port, dropping every connection.
  void RestartListener(std::shared_ptr<toy::ToyService> serving) {
    const uint16_t port = listener->Port();
    listener->Stop();
    StartListener(std::move(serving), "127.0.0.1:" + std::to_string(port));
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex);
    return log;
  }

  std::shared_ptr<toy::ToyService> service = std::make_shared<toy::ToyService>();
  std::unique_ptr<TcpListener> listener;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(TcpTest, StreamsManyPackagesInOrderInBothModes) {
  auto comm = ChannelTo(listener->Port());
  Start(*comm, toy::kFnCount, 20000, "big", true);
  EXPECT_EQ(ReadLabels(*comm), Labels("big", 0, 20000));
  EXPECT_EQ(comm->GetCode(), 0);
  EXPECT_EQ(comm->GetErrMsg(), "done");

  Start(*comm, toy::kFnFailAfter, 3, "f", false);
  EXPECT_FALSE(comm->More());  // ordinary mode: a failed answer gives no rows
  EXPECT_EQ(comm->GetCode(), -42);
  EXPECT_EQ(comm->GetErrMsg(), "boom");
  EXPECT_EQ(service->Peers().size(), 1u);  // one connection for both
}

TEST_F(TcpTest, AnAbandonedAnswerNeverReachesTheNextRequest) {
  auto comm = ChannelTo(listener->Port());
  Start(*comm, toy::kFnCount, 1000000, "first", true);
  EXPECT_EQ(ReadLabels(*comm, 3), Labels("first", 0, 3));

  Start(*comm, toy::kFnCount, 5, "second", false);
  EXPECT_EQ(ReadLabels(*comm), Labels("second", 0, 5));
  EXPECT_EQ(comm->GetCode(), 0);

  const auto first = service->WaitDestroyed(0);
  EXPECT_TRUE(first.destroyed);
  EXPECT_FALSE(first.finished);  // the listener stopped producing it
  EXPECT_LT(first.produced, 1000000);
}

TEST_F(TcpTest, AStallingBackEndTimesOutAndTheNextRequestReconnects) {
  auto comm = ChannelTo(listener->Port());
  comm->SetTimeOut(1);
  Start(*comm, toy::kFnStall, 0, "", true);
  EXPECT_EQ(ReadLabels(*comm), std::vector<std::string>{"before the stall"});
  EXPECT_EQ(comm->GetCode(), kCodeTimeout);
  EXPECT_EQ(movara::GbkToUtf8(comm->GetErrMsg()), "后台在1秒内没有应答");

  service->ReleaseStall();
  Start(*comm, toy::kFnCount, 2, "after", true);
  EXPECT_EQ(ReadLabels(*comm), Labels("after", 0, 2));
  EXPECT_EQ(comm->GetCode(), 0);
  EXPECT_EQ(service->Peers().size(), 2u);
}

TEST_F(TcpTest, ClientsAreServedAtTheSameTime) {
  auto a = ChannelTo(listener->Port());
  auto b = ChannelTo(listener->Port());
  Start(*a, toy::kFnCount, 1000000, "A", true);
  EXPECT_EQ(ReadLabels(*a, 1), Labels("A", 0, 1));
  Start(*b, toy::kFnCount, 3, "B", false);  // while A's answer is still streaming
  EXPECT_EQ(ReadLabels(*b), Labels("B", 0, 3));
  EXPECT_EQ(b->GetCode(), 0);
  EXPECT_EQ(ReadLabels(*a, 10), Labels("A", 1, 11));
  EXPECT_EQ(service->Peers().size(), 2u);
}

TEST_F(TcpTest, AClientThatHangsUpMidAnswerEndsItsStream) {
  auto comm = ChannelTo(listener->Port());
  Start(*comm, toy::kFnCount, 1000000, "gone", true);
  ASSERT_TRUE(comm->More());
  comm.reset();
  const auto stream = service->WaitDestroyed(0);
  EXPECT_TRUE(stream.destroyed);
  EXPECT_FALSE(stream.finished);
}

TEST_F(TcpTest, AReconnectResumesTheSessionWithItsToken) {
  auto comm = ChannelTo(listener->Port());
  ASSERT_TRUE(comm->Login("alice", "pw")) << comm->GetErrMsg();
  auto whoAmI = [&] {
    Start(*comm, toy::kFnWhoAmI, 0, "", false);
    return comm->More() ? comm->GetItem(kTagOperator) : "<failed " + std::to_string(comm->GetCode()) + ">";
  };
  EXPECT_EQ(whoAmI(), "alice");

  // The back-end closed the idle connection: the next request notices and
  // reconnects at once.
  RestartListener(service);
  EXPECT_EQ(whoAmI(), "alice");
  EXPECT_EQ(service->ResumedTokens(), std::vector<std::string>{"token-1"});

  RestartListener(std::make_shared<toy::ToyService>());  // a back-end that knows no session
  EXPECT_EQ(whoAmI(), "<failed " + std::to_string(kCodeSessionExpired) + ">");
  EXPECT_EQ(movara::GbkToUtf8(comm->GetErrMsg()), "会话已结束,请重新登录");
  EXPECT_EQ(whoAmI(), "");  // a new session, not logged in
}

TEST_F(TcpTest, TheListenerRefusesAnotherProtocolVersion) {
  const int fd = RawConnect(listener->Port());
  SendFrame(fd, HelloFrame(99));
  const Frame welcome = ReadFrame(fd);
  EXPECT_EQ(welcome.kind, FrameKind::Welcome);
  EXPECT_EQ(welcome.code, kCodeVersion);
  EXPECT_NE(welcome.text.find("version 99"), std::string::npos) << welcome.text;
  EXPECT_TRUE(PeerCloses(fd));
  ::close(fd);
}

TEST_F(TcpTest, TheListenerClosesConnectionsThatSendMalformedFrames) {
  std::string hello;
  EncodeFrame(HelloFrame(), hello);
  std::string welcome;
  Frame welcomeFrame;
  welcomeFrame.kind = FrameKind::Welcome;
  EncodeFrame(welcomeFrame, welcome);
  std::string badMagic = hello;
  badMagic[5] = 'X';
  std::string request;
  Frame requestFrame;
  requestFrame.kind = FrameKind::Request;
  EncodeFrame(requestFrame, request);
  const std::string oversized("\xFF\xFF\xFF\x7F", 4);
  const std::string greetingOverItsBound = LengthPrefix(TcpListener::kMaxGreetingBytes + 1);
  const std::string requestOverTheSessionsBound = LengthPrefix(toy::kMaxRequestBytes + 1);
  const std::string countPastEnd("\x0D\x00\x00\x00\x03\x01\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\x00\x00", 17);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"oversized length", oversized},
      {"greeting over its bound", greetingOverItsBound},
      {"request over the session's bound", hello + requestOverTheSessionsBound},
      {"bad magic", badMagic},
      {"request before the greeting", request},
      {"oversized length after the greeting", hello + oversized},
      {"field count past the end", hello + countPastEnd},
      {"welcome from a client", hello + welcome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = RawConnect(listener->Port());
    SendRaw(fd, c.bytes);
    EXPECT_TRUE(PeerCloses(fd));
    ::close(fd);
  }
  EXPECT_EQ(Log().size(), std::size(cases));

  auto comm = ChannelTo(listener->Port());  // still serving, a request near the bound too
  const std::string label(toy::kMaxRequestBytes - 100, 'x');
  Start(*comm, toy::kFnCount, 1, label, false);
  EXPECT_EQ(ReadLabels(*comm), Labels(label, 0, 1));
}

TEST_F(TcpTest, SilentPeersAreDroppedAtTheirDeadlines) {
  ListenerOptions options;
  options.greetingSeconds = 1;
  options.idleSeconds = 2;
  options.sendSeconds = 1;
  RestartWith(options);
  std::string hello;
  EncodeFrame(HelloFrame(), hello);
  struct Case {
    const char* what;
    std::string bytes;  // sent at once; the greeting's welcome is read first when it is complete
    double seconds;
    const char* logged;
  } cases[] = {
      {"no greeting", "", 1, "no greeting within 1 s"},
      {"half a greeting", hello.substr(0, 6), 1, "no greeting within 1 s"},
      {"nothing after the greeting", hello, 2, "no request within 2 s"},
      {"half a request", hello + LengthPrefix(100) + "abc", 1, "not finished in 1 s"},
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> fds;
  for (const Case& c : cases) {
    fds.push_back(RawConnect(listener->Port()));
    SendRaw(fds.back(), c.bytes);
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(PeerCloses(fds[i]));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, cases[i].seconds - 0.2);
    EXPECT_LT(elapsed, cases[i].seconds + 1.5);
    EXPECT_TRUE(LogHas(cases[i].logged)) << cases[i].logged;
    ::close(fds[i]);
  }
}

TEST_F(TcpTest, APeerThatStopsReadingItsAnswerIsDroppedAfterTheSendTimeOut) {
  ListenerOptions options;
  options.sendSeconds = 1;
  RestartWith(options);
  const int fd = RawConnect(listener->Port());
  SendFrame(fd, HelloFrame());
  EXPECT_EQ(ReadFrame(fd).code, 0);
  Frame request;
  request.kind = FrameKind::Request;
  request.id = 1;
  request.function = toy::kFnCount;
  request.fields = toy::MakeRequest(toy::kFnCount, 100000000, "unread").fields;
  const auto start = std::chrono::steady_clock::now();
  SendFrame(fd, request);  // and never read the answer
  const auto stream = service->WaitDestroyed(0);
  EXPECT_TRUE(stream.destroyed);
  EXPECT_FALSE(stream.finished);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(LogGets("took no answer frame within 1 s"));
  ::close(fd);
}

TEST_F(TcpTest, TheConnectionOverTheCapIsRefusedAndTheOthersAreServed) {
  ListenerOptions options;
  options.maxConnections = 2;
  RestartWith(options);
  auto a = ChannelTo(listener->Port());
  auto b = ChannelTo(listener->Port());
  for (CCustomFix* comm : {a.get(), b.get()}) {
    Start(*comm, toy::kFnCount, 1, "in", false);
    EXPECT_EQ(ReadLabels(*comm), Labels("in", 0, 1));
  }
  auto c = ChannelTo(listener->Port());
  Start(*c, toy::kFnCount, 1, "over", false);
  EXPECT_FALSE(c->More());
  EXPECT_EQ(c->GetCode(), kCodeTooManyConnections);
  EXPECT_EQ(movara::GbkToUtf8(c->GetErrMsg()), "后台已在服务2个连接,达到上限,请稍后再试");

  for (CCustomFix* comm : {a.get(), b.get()}) {
    Start(*comm, toy::kFnCount, 2, "still", true);
    EXPECT_EQ(ReadLabels(*comm), Labels("still", 0, 2));
  }
  a.reset();  // a place comes free
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTestWaitSeconds);
  std::vector<std::string> labels;
  while (labels.empty() && std::chrono::steady_clock::now() < deadline) {
    Start(*c, toy::kFnCount, 1, "later", false);
    labels = ReadLabels(*c);
  }
  EXPECT_EQ(labels, Labels("later", 0, 1));
}

// A greeted raw connection to a back-end whose sessions must log in.
int Greeted(uint16_t port) {
  const int fd = RawConnect(port);
  SendFrame(fd, HelloFrame());
  EXPECT_EQ(ReadFrame(fd).code, 0);
  return fd;
}

Frame RequestOf(uint32_t id, const Request& fields) {
  Frame frame;
  frame.kind = FrameKind::Request;
  frame.id = id;
  frame.function = fields.function;
  frame.fields = fields.fields;
  return frame;
}

Request LoginAs(const std::string& operatorId) {
  Request login = toy::MakeRequest(kFnLogin);
  login.AddText(kTagOperator, operatorId);
  return login;
}

// Sends the request and reads its answer to the end; the end's code.
int32_t Exchange(int fd, uint32_t id, const Request& fields) {
  SendFrame(fd, RequestOf(id, fields));
  Frame frame;
  do {
    frame = ReadFrame(fd);
  } while (frame.kind == FrameKind::Package);
  return frame.code;
}

TEST_F(TcpTest, APeerMustLogInByItsDeadlineWhateverElseItSends) {
  ListenerOptions options;
  options.loginSeconds = 1;
  listener->Stop();
  StartListener(std::make_shared<toy::ToyService>(true), "127.0.0.1:0", options);
  const auto start = std::chrono::steady_clock::now();
  const int busy = Greeted(listener->Port());
  const int logsIn = Greeted(listener->Port());
  EXPECT_EQ(Exchange(logsIn, 1, LoginAs("alice")), 0);
  // Requests other than a login, one after another, do not keep a
  // stranger's connection past its deadline.
  uint32_t id = 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800)) {
    EXPECT_EQ(Exchange(busy, id++, toy::MakeRequest(toy::kFnCount, 1, "keep")), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(PeerCloses(busy));
  const double closedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(closedAfter, 0.9);
  EXPECT_LT(closedAfter, 2.0);
  EXPECT_TRUE(LogHas("not logged in within 1 s")) << Log().size();
  // The one that logged in is served on, past the deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Exchange(logsIn, 2, toy::MakeRequest(toy::kFnCount, 3, "in")), 0);
  ::close(busy);
  ::close(logsIn);
}

TEST_F(TcpTest, IdleStrangersOfOneAddressGiveTheirPlacesToANewcomer) {
  ListenerOptions options;
  options.strangersPerAddress = 2;
  listener->Stop();
  StartListener(std::make_shared<toy::ToyService>(true), "127.0.0.1:0", options);
  const int first = Greeted(listener->Port());
  const int second = Greeted(listener->Port());
  // Both are still within their grace: a third is told to come back.
  const int third = RawConnect(listener->Port());
  SendFrame(third, HelloFrame());
  const Frame refused = ReadFrame(third);
  EXPECT_EQ(refused.code, kCodeTooManyConnections);
  EXPECT_EQ(movara::GbkToUtf8(refused.text), "来自本地址的尚未登录的连接已达上限,请稍后再试");
  ::close(third);
  // Once they have idled past it, a newcomer takes the oldest one's place
  // and logs in; the other stranger stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto comm = ChannelTo(listener->Port());
  ASSERT_TRUE(comm->Login("alice", "pw")) << comm->GetErrMsg();
  EXPECT_TRUE(PeerCloses(first));
  EXPECT_TRUE(LogGets("its place goes to"));
  EXPECT_EQ(Exchange(second, 1, LoginAs("bob")), 0);
  ::close(first);
  ::close(second);
}

TEST_F(TcpTest, StopEndsConnectionsInEveryState) {
  auto streaming = ChannelTo(listener->Port());
  Start(*streaming, toy::kFnCount, 1000000, "s", true);
  ASSERT_TRUE(streaming->More());        // the listener now blocks writing the rest
  const int idle = RawConnect(listener->Port());  // waits for a greeting
  listener->Stop();
  ReadLabels(*streaming);  // what was already on the way, then the end
  EXPECT_EQ(streaming->GetCode(), kCodeDisconnected);
  EXPECT_TRUE(PeerCloses(idle));
  ::close(idle);
}

TEST(TcpTransportFaults, ADroppedConnectionEndsTheRequestAndTheNextOneReconnects) {
  FakeServer server({[](int fd) {
                       FakeServer::Greet(fd);
                       const Frame request = ReadFrame(fd);
                       SendFrame(fd, AnswerFrame(FrameKind::Package, request.id, "x"));
                       SendFrame(fd, AnswerFrame(FrameKind::Package, request.id, "y"));
                     },
                     FakeServer::AnswerWell});
  auto comm = ChannelTo(server.Port());
  Start(*comm, toy::kFnCount, 0, "", true);
  EXPECT_EQ(ReadLabels(*comm), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(comm->GetCode(), kCodeDisconnected);
  EXPECT_EQ(movara::GbkToUtf8(comm->GetErrMsg()), "后台关闭了连接");

  Start(*comm, toy::kFnCount, 0, "", true);
  EXPECT_EQ(ReadLabels(*comm), std::vector<std::string>{"good"});
  EXPECT_EQ(comm->GetCode(), 0);
  EXPECT_EQ(server.Connections(), 2);
}

TEST(TcpTransportFaults, AMalformedFrameEndsTheRequestAndTheNextOneReconnects) {
  const std::string unknownKind("\x05\x00\x00\x00\x09\x01\x00\x00\x00", 9);
  const std::string countPastEnd("\x09\x00\x00\x00\x04\x01\x00\x00\x00\x40\x00\x00\x00", 13);
  const std::string oversized("\x01\x00\x00\x04", 4);  // 64 MiB + 1
  std::string welcomeMidAnswer;
  Frame welcome;
  welcome.kind = FrameKind::Welcome;
  EncodeFrame(welcome, welcomeMidAnswer);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"oversized length", oversized, "exceeds the limit"},
      {"unknown frame kind", unknownKind, "unknown frame kind 9"},
      {"field count past the end", countPastEnd, "field count 64"},
      {"welcome in place of a package", welcomeMidAnswer, "unexpected frame kind 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server({[&](int fd) {
                         FakeServer::Greet(fd);
                         ReadFrame(fd);
                         SendRaw(fd, c.bytes);
                         EXPECT_TRUE(PeerCloses(fd));  // the client hangs up on it
                       },
                       FakeServer::AnswerWell});
    auto comm = ChannelTo(server.Port());
    Start(*comm, toy::kFnCount, 0, "", true);
    EXPECT_FALSE(comm->More());
    EXPECT_EQ(comm->GetCode(), kCodeMalformed);
    EXPECT_NE(comm->GetErrMsg().find(c.reason), std::string::npos) << comm->GetErrMsg();

    Start(*comm, toy::kFnCount, 0, "", true);
    EXPECT_EQ(ReadLabels(*comm), std::vector<std::string>{"good"});
    EXPECT_EQ(server.Connections(), 2);
  }
}

TEST(TcpTransportFaults, ABackEndOfAnotherVersionIsRefused) {
  FakeServer server({[](int fd) { FakeServer::Greet(fd, 2); }});
  auto comm = ChannelTo(server.Port());
  Start(*comm, toy::kFnCount, 0, "", true);
  EXPECT_FALSE(comm->More());
  EXPECT_EQ(comm->GetCode(), kCodeVersion);
  EXPECT_EQ(movara::GbkToUtf8(comm->GetErrMsg()), "后台的通信协议是第2版,本程序是第1版");
}

TEST(TcpTransportFaults, NoBackEndListeningFailsTheSend) {
  uint16_t port;
  {
    TcpListener probe(std::make_shared<toy::ToyService>());
    std::string error;
    ASSERT_TRUE(probe.Start("127.0.0.1:0", error)) << error;
    port = probe.Port();
  }  // closed again: nothing listens there now
  auto comm = ChannelTo(port);
  Start(*comm, toy::kFnCount, 0, "", false);
  EXPECT_FALSE(comm->More());
  EXPECT_EQ(comm->GetCode(), kCodeDisconnected);
  // A Chinese sentence for the operator, the system's reason in brackets.
  EXPECT_EQ(movara::GbkToUtf8(comm->GetErrMsg()),
            "无法连接后台127.0.0.1:" + std::to_string(port) + "(" + std::strerror(ECONNREFUSED) + ")");
}

TEST(TcpListenerStart, BadAddressesAreRefusedWithAReason) {
  for (const char* address : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", ":80", "127.0.0.1:x1"}) {
    TcpListener listener(std::make_shared<toy::ToyService>());
    std::string error;
    EXPECT_FALSE(listener.Start(address, error)) << address;
    EXPECT_NE(error.find(address), std::string::npos) << error;
  }
}

}  // namespace
