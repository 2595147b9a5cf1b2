/*
 * Parses a back-end address and opens a logged-in channel to it. The address kind decides the
 * transport: a file or PostgreSQL database gets an engine in this process, the other kinds a TCP
 * connection, with a TLS context where asked. Open keeps the channel only once the login has
 * succeeded, then gives it the stored password prompt. Channel errors and prompt reasons arrive in
 * GBK and are turned into UTF-8 here.
 */
#include "host/BackendSession.h"

#include "platform/comm/InProcessTransport.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "platform/text/Gbk.h"
#include "server/Engine.h"
#include "server/store/Factory.h"

#include <charconv>
#include <filesystem>

namespace movara::host {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kTlsScheme = "tls://";

bool ParsePort(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "7460x" fails. Checking the range before the cast
  // keeps 65536 from wrapping to 0.
  if (status != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseServer(std::string_view rest, BackendAddress& out, std::string& error) {
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    // A colon must follow the bracket directly. In "[::1]:7460" the bracket closes at 4, so the
    // host is the 3 characters from 1 and the port starts at 6; "[::1]" alone fails.
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "服务器地址的格式是tcp://[IPv6地址]:端口或tls://[IPv6地址]:端口";
      return false;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      error = "服务器地址的格式是tcp://主机:端口或tls://主机:端口";
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  // Refusing a slash here stops a path before the port, as in "db/x:7460"; one after the port
  // fails as a number.
  if (host.empty() || host.find_first_of("/ ") != std::string_view::npos) {
    error = "服务器地址中没有主机名";
    return false;
  }
  if (!ParsePort(port, out.port)) {
    error = "服务器端口必须是1到65535之间的数字";
    return false;
  }
  out.host = std::string(host);
  return true;
}

}  // namespace

bool ParseBackend(const std::string& text, BackendAddress& out, std::string& error) {
  // Clears what an earlier parse left. A failure can still leave the kind or port set, so the
  // result counts only when true is returned.
  out = {};
  if (text.empty()) {
    error = "没有指定后台";
    return false;
  }
  for (const auto& [scheme, kind] : {std::pair{kTcpScheme, BackendAddress::Kind::Tcp},
                                     std::pair{kTlsScheme, BackendAddress::Kind::Tls}}) {
    if (std::string_view(text).substr(0, scheme.size()) != scheme) continue;
    out.kind = kind;
    return ParseServer(std::string_view(text).substr(scheme.size()), out, error);
  }
  // Text with neither scheme is not checked further here: what is not recognised as PostgreSQL is
  // taken as a file path, and Open finds out whether that file exists.
  out.kind = server::store::EngineOf(text) == server::store::EngineKind::Postgres ? BackendAddress::Kind::Postgres
                                                                                  : BackendAddress::Kind::File;
  out.path = text;
  return true;
}

bool ParseBackend(const std::string& text, const std::string& caFile, BackendAddress& out, std::string& error) {
  if (!ParseBackend(text, out, error)) return false;
  if (!caFile.empty() && out.kind != BackendAddress::Kind::Tls) {
    error = "--ca只能用于tls://后台";
    return false;
  }
  out.caFile = caFile;
  return true;
}

std::string DescribeBackend(const BackendAddress& address) {
  if (address.kind == BackendAddress::Kind::File || address.kind == BackendAddress::Kind::Postgres) {
    return address.path;
  }
  // A colon in the host means an IPv6 address, which needs its brackets back to be told apart from
  // the port: "::1" and 7460 give "[::1]:7460".
  const bool bracket = address.host.find(':') != std::string::npos;
  return std::string(address.kind == BackendAddress::Kind::Tls ? kTlsScheme : kTcpScheme) +
         (bracket ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

BackendSession::~BackendSession() {
  // Runs before the members are destroyed, so an embedded engine is still there to take the
  // logout.
  if (m_channel) m_channel->Logout();
}

void BackendSession::SetPasswordPrompt(PasswordPrompt ask) {
  m_ask = std::move(ask);
  if (!m_channel) return;
  // The callback reads m_ask when it is called, not a copy made now. With no prompt set it returns
  // false, which gives up.
  m_channel->SetPasswordPrompt([this](const std::string& reason, bool retry, std::string& password) {
    return m_ask && m_ask(GbkToUtf8(reason), retry, password);
  });
}

bool BackendSession::Open(const BackendAddress& address, const std::string& operatorId, const std::string& password,
                   std::string& error) {
  // The old connection goes first, channel before engine, so after a failed Open there is no
  // channel.
  m_channel.reset();
  m_engine.reset();
  std::unique_ptr<comm::Transport> transport;
  if (address.kind == BackendAddress::Kind::File || address.kind == BackendAddress::Kind::Postgres) {
    const bool file = address.kind == BackendAddress::Kind::File;
    std::error_code ignored;
    if (file && !std::filesystem::is_regular_file(address.path, ignored)) {
      error = "数据库文件" + address.path + "不存在,请先用\"movara-server init --db 文件 ...\"或安装脚本创建";
      return false;
    }
    std::string why;
    auto engine = server::Engine::Open(address.path, {}, why);
    if (!engine) {
      // The engine's reason names a PostgreSQL database itself, but never a
      // URI that carries a password.
      error = file ? "无法打开数据库文件" + address.path + "(" + why + ")" : "无法打开PostgreSQL数据库(" + why + ")";
      return false;
    }
    m_engine = engine;
    transport = std::make_unique<comm::InProcessTransport>(engine, m_peer);
  } else if (address.kind == BackendAddress::Kind::Tls) {
    std::string why;
    auto tls = comm::tls::Context::ForClient(address.caFile, why);
    if (!tls) {
      error = "无法准备与后台的TLS连接(" + why + ")";
      return false;
    }
    transport = std::make_unique<comm::TcpTransport>(address.host, address.port, std::move(tls));
  } else {
    transport = std::make_unique<comm::TcpTransport>(address.host, address.port);
  }
  auto channel = std::make_unique<CCustomFix>(std::move(transport));
  // The channel stays local until the login succeeds; on failure it is dropped on return and the
  // session keeps neither channel nor engine.
  if (!channel->Login(operatorId, password)) {
    error = "无法登录后台: " + GbkToUtf8(channel->GetErrMsg());
    m_engine.reset();
    return false;
  }
  m_channel = std::move(channel);
  m_operatorId = operatorId;
  m_address = address;
  // A prompt set before Open had no channel to go to and was only stored. Passing it through the
  // setter again attaches it to the new channel.
  SetPasswordPrompt(std::move(m_ask));
  return true;
}

}  // namespace movara::host
