/*
 * Carries one request at a time to the back-end and hands out its answer piece by piece. Send
 * opens and greets a connection when there is none, writes the request under a new id and marks it
 * as waiting; Receive is then called until it returns End. Close brings the object back to its
 * unconnected state, from which the next Send starts over, while the session token and the id
 * counter live on. Nothing is locked, so calls must not overlap.
 */
#include "platform/comm/TcpTransport.h"

#include "platform/comm/ChannelText.h"
#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/Tls.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace movara::comm {

using socketio::ReadStatus;

namespace {

// Expects a status other than Ok, which would read as a broken connection. The raw error goes
// along only where the sentence alone does not tell the cause.
std::string Describe(ReadStatus status, const std::string& error, int timeoutSeconds) {
  switch (status) {
    case ReadStatus::Timeout:
      return ChannelText("后台在" + std::to_string(timeoutSeconds) + "秒内没有应答");
    case ReadStatus::Closed:
      return ChannelText("后台关闭了连接");
    case ReadStatus::Malformed:
      return ChannelText("后台发来的数据格式不对", error);
    default:
      return ChannelText("与后台的连接中断了", error);
  }
}

// Closed and Failed share kCodeDisconnected; the difference shows only in the text from Describe.
int32_t CodeOf(ReadStatus status) {
  switch (status) {
    case ReadStatus::Timeout:
      return kCodeTimeout;
    case ReadStatus::Malformed:
      return kCodeMalformed;
    default:
      return kCodeDisconnected;
  }
}

}  // namespace

TcpTransport::TcpTransport(std::string host, uint16_t port, std::shared_ptr<const tls::Context> tls)
    : m_host(std::move(host)), m_port(port), m_tls(std::move(tls)) {}

TcpTransport::~TcpTransport() { Close(); }

// Can be called in any state, also twice. The stream goes first because a TLS stream still writes
// to the descriptor in its destructor.
void TcpTransport::Close() {
  m_stream.reset();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_waiting = false;
}

bool TcpTransport::Connect(Outcome& failure) {
  const std::string where = m_host + ":" + std::to_string(m_port);
  // One deadline covers both the TCP connection and the TLS handshake. Greet then starts its own,
  // so a slow back-end can hold a Send for close to 10 + 10 = 20 seconds before the request is
  // written.
  const auto deadline = socketio::Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  std::string error;
  m_fd = socketio::Connect(m_host, m_port, deadline, error);
  if (m_fd < 0) {
    failure = Outcome{kCodeDisconnected, ChannelText("无法连接后台" + where, error)};
    return false;
  }
  // Room for several answer packages in flight.
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &socketio::kStreamBufferBytes, sizeof socketio::kStreamBufferBytes);
  if (m_tls) {
    m_stream = tls::TlsStream::Connect(*m_tls, m_fd, m_host, deadline, error);
  } else {
    m_stream = std::make_unique<socketio::SocketStream>(m_fd);
  }
  if (!m_stream) {
    failure = Outcome{kCodeDisconnected, ChannelText("无法连接后台" + where, error)};
    Close();
    return false;
  }
  if (!Greet(failure)) {
    Close();
    return false;
  }
  return true;
}

bool TcpTransport::Greet(Outcome& failure) {
  Frame hello;
  hello.kind = FrameKind::Hello;
  hello.version = kProtocolVersion;
  hello.text = m_token;
  std::string buffer, error;
  const auto deadline = socketio::DeadlineAfter(kConnectTimeoutSeconds);
  if (socketio::WriteFrame(*m_stream, hello, buffer, deadline, error) != socketio::WriteStatus::Ok) {
    failure = Outcome{kCodeDisconnected, ChannelText("无法与后台建立会话", error)};
    return false;
  }
  Frame welcome;
  const ReadStatus status = socketio::ReadFrame(*m_stream, deadline, welcome, error);
  if (status != ReadStatus::Ok) {
    failure = Outcome{CodeOf(status), Describe(status, error, kConnectTimeoutSeconds)};
    return false;
  }
  if (welcome.kind != FrameKind::Welcome) {
    failure = Outcome{kCodeMalformed, ChannelText("后台没有按协议应答")};
    return false;
  }
  // Looked at before the version, so that a refusal reaches the caller with the back-end's own
  // code and text whatever version it speaks.
  if (welcome.code < 0) {
    if (welcome.code == kCodeSessionExpired) m_token.clear();  // the next attempt opens a new session
    failure = Outcome{welcome.code, welcome.text};
    return false;
  }
  if (welcome.version != kProtocolVersion) {
    failure = Outcome{kCodeVersion, ChannelText("后台的通信协议是第" + std::to_string(welcome.version) + "版,本程序是第" +
                                                std::to_string(kProtocolVersion) + "版")};
    return false;
  }
  return true;
}

bool TcpTransport::Send(const Request& request, Outcome& failure) {
  m_waiting = false;
  // The back-end may have closed an idle connection (it restarted, say).
  // Leftover packages of an abandoned answer make the socket readable too,
  // but with data.
  if (m_stream && m_stream->PeerClosed()) Close();
  if (m_fd < 0 && !Connect(failure)) return false;
  Frame frame;
  frame.kind = FrameKind::Request;
  // Goes on counting across reconnections. Wrapping from 4294967295 to 0 does no harm, since ids
  // are only compared for equality.
  frame.id = ++m_lastId;
  frame.function = request.function;
  frame.fields = request.fields;
  std::string buffer, error;
  const auto written =
      socketio::WriteFrame(*m_stream, frame, buffer, socketio::DeadlineAfter(kSendTimeoutSeconds), error);
  // The request may hold a password: wipe the copies before they are freed.
  explicit_bzero(buffer.data(), buffer.size());
  for (Field& field : frame.fields) explicit_bzero(field.text.data(), field.text.size());
  // The connection is kept here, unlike after the failures below, where part of the frame may
  // already be out and the back-end could not tell where the next one begins.
  if (written == socketio::WriteStatus::TooLarge) {
    failure = Outcome{kCodeMalformed, ChannelText("请求太大,无法发送", error)};
    return false;
  }
  if (written != socketio::WriteStatus::Ok) {
    Close();
    failure = Outcome{kCodeDisconnected, ChannelText("无法向后台发送请求", error)};
    return false;
  }
  m_waiting = true;
  return true;
}

Received TcpTransport::EndWith(Outcome& end, int32_t code, std::string message) {
  Close();
  end = Outcome{code, std::move(message)};
  return Received::End;
}

Received TcpTransport::Receive(Package& package, Outcome& end, int timeoutSeconds) {
  if (!m_waiting) {
    end = Outcome{kCodeNoRequest, ChannelText("没有等待应答的请求")};
    return Received::End;
  }
  // Set once for the whole call, so skipped frames do not extend it.
  const auto deadline = socketio::DeadlineAfter(timeoutSeconds);
  for (;;) {
    Frame frame;
    std::string error;
    const ReadStatus status = socketio::ReadFrame(*m_stream, deadline, frame, error);
    if (status != ReadStatus::Ok) return EndWith(end, CodeOf(status), Describe(status, error, timeoutSeconds));
    if (frame.kind != FrameKind::Package && frame.kind != FrameKind::End) {
      return EndWith(end, kCodeMalformed,
                     ChannelText("后台发来的数据格式不对", "unexpected frame kind " +
                                                             std::to_string(static_cast<int>(frame.kind))));
    }
    // If request 7 was given up for request 8, the remaining packages of 7 and its End are read
    // and passed over here until a frame with id 8 comes.
    if (frame.id != m_lastId) continue;  // left over from an abandoned answer
    if (frame.kind == FrameKind::Package) {
      package.fields = std::move(frame.fields);
      return Received::Package;
    }
    // The connection stays open for the next Send; a further Receive now gets kCodeNoRequest
    // instead of waiting out its time.
    m_waiting = false;
    end = Outcome{frame.code, std::move(frame.text)};
    return Received::End;
  }
}

}  // namespace movara::comm
