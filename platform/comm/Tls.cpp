/*
 * Runs TLS over connected sockets with OpenSSL, with a deadline on every wait. A Context holds the
 * settings and certificates of one side, made by ForServer or ForClient; Accept and Connect build
 * a stream from it and both end in Start, which completes the handshake before the caller gets the
 * stream. The sockets are non-blocking: a handshake step, read or write is tried, and AwaitRetry
 * polls until it is worth repeating or the deadline has passed. A stream owns its SSL object but
 * leaves the descriptor for the caller to close afterwards.
 */
#include "platform/comm/Tls.h"

#include "platform/sys/SystemCalls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace movara::comm::tls {

using socketio::Deadline;
using socketio::ReadStatus;
using socketio::WriteStatus;

namespace {

// The oldest error OpenSSL queued on this thread, or `fallback`.
std::string OpenSslError(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  // The later entries go too; left in the queue, they would be reported as the reason of some
  // later failure on this thread.
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A socket BIO that sends with MSG_NOSIGNAL, so that a peer that went away
// gives an error rather than SIGPIPE, and never blocks.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t written = sys::Send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  // The retry flag is what makes SSL_get_error answer WANT_WRITE; without it a full send buffer
  // would count as a broken connection.
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(written);
}

int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = sys::Recv(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), MSG_DONTWAIT);
  // A result of 0, the peer's end of stream, gets no retry flag and so reaches AwaitRetry as a
  // closed connection.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long BioControl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      // The descriptor itself is kept in the data pointer, so there is nothing to allocate or
      // free. OpenSSL refuses to read or write a BIO that is not marked as initialized.
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD: {
      const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (pointer != nullptr) *static_cast<int*>(pointer) = fd;
      return fd;
    }
    // Nothing is buffered here, but OpenSSL flushes during the handshake and does not go on
    // without a success.
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      (void)number;
      return 0;
  }
}

const BIO_METHOD* SocketMethod() {
  // Built on the first call, once even when several threads arrive together, and kept for the life
  // of the process because the BIOs refer to it.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "movara socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    return m;
  }();
  return method;
}

bool IsAddress(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

SSL_CTX* NewContext(const SSL_METHOD* method, std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (ctx == nullptr) {
    error = OpenSslError("cannot create a TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Frames carry their own lengths, so a missing close_notify loses nothing.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // With partial writes SSL_write may return after a single record, and the loop in WriteAll sends
  // the rest. The second mode lets a repeated write come from a different buffer address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

// Waits for what the last call on `ssl` needs; false with the reason when it
// failed for good.
bool AwaitRetry(SSL* ssl, int fd, int result, const Deadline& deadline, ReadStatus& status, std::string& error) {
  // Must directly follow the failed call on the same thread, as SSL_get_error also looks at that
  // thread's error queue. A read may need the socket writable and a write may need it readable, so
  // both waits serve either. On true the caller repeats the same call.
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      status = socketio::WaitFor(fd, POLLIN, deadline, error);
      return status == ReadStatus::Ok;
    case SSL_ERROR_WANT_WRITE:
      status = socketio::WaitFor(fd, POLLOUT, deadline, error);
      return status == ReadStatus::Ok;
    case SSL_ERROR_ZERO_RETURN:
      status = ReadStatus::Closed;
      error = "connection closed by the peer";
      return false;
    case SSL_ERROR_SYSCALL:
      // ReadSome and WriteAll set errno to 0 before their call, so 0 here means that the socket
      // ended without an error; a reset leaves ECONNRESET and becomes Failed.
      status = errno == 0 ? ReadStatus::Closed : ReadStatus::Failed;
      error = OpenSslError(errno == 0 ? "connection closed by the peer" : socketio::ErrnoText("TLS read or write failed"));
      return false;
    default:
      status = ReadStatus::Failed;
      error = OpenSslError("TLS failure");
      return false;
  }
}

std::string UtcText(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// The moment an ASN.1 time of a certificate stands for; false when it
// cannot be read.
bool TimeOf(const ASN1_TIME* time, std::time_t& when) {
  std::tm utc{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) return false;
  // The fields are in UTC; mktime would shift them by the local time zone.
  when = timegm(&utc);
  return true;
}

// False with the reason when `certificate` (of `file`) is not valid at
// `now`; otherwise its end in `notAfter`.
bool CheckValidity(X509* certificate, const std::string& file, std::time_t now, std::time_t& notAfter,
                   std::string& error) {
  char subject[256];
  X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
  const std::string which = "the certificate " + std::string(subject) + " of " + file;
  std::time_t notBefore = 0;
  if (!TimeOf(X509_get0_notBefore(certificate), notBefore) || !TimeOf(X509_get0_notAfter(certificate), notAfter)) {
    error = "cannot read the validity of " + which;
    return false;
  }
  if (now < notBefore) {
    error = which + " is not valid before " + UtcText(notBefore) + " (it is " + UtcText(now) + " now)";
    return false;
  }
  // The limit itself still counts as valid: a certificate passes in the very second of notAfter
  // and fails one second later.
  if (now > notAfter) {
    error = which + " expired on " + UtcText(notAfter);
    return false;
  }
  return true;
}

}  // namespace

std::string Context::ExpiryText() const { return UtcText(m_expires); }

std::shared_ptr<Context> Context::ForServer(const std::string& certificateFile, const std::string& keyFile,
                                            std::string& error) {
  SSL_CTX* ctx = NewContext(TLS_server_method(), error);
  if (ctx == nullptr) return nullptr;
  // From here the shared pointer owns ctx, so the error returns below free it.
  std::shared_ptr<Context> context(new Context(ctx));
  if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1) {
    error = "cannot read the certificate " + certificateFile + ": " + OpenSslError("no certificate");
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = "cannot read the private key " + keyFile + ": " + OpenSslError("no key");
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    error = "the private key " + keyFile + " does not belong to the certificate " + certificateFile;
    ERR_clear_error();
    return nullptr;
  }
  // Every client would refuse a certificate of the chain outside its
  // validity; the chain ends when its first certificate does.
  const std::time_t now = std::time(nullptr);
  std::time_t notAfter = 0;
  if (!CheckValidity(SSL_CTX_get0_certificate(ctx), certificateFile, now, context->m_expires, error)) return nullptr;
  // Borrowed from ctx, not to be freed; stays null when the file holds just the server's own
  // certificate.
  STACK_OF(X509)* chain = nullptr;
  SSL_CTX_get0_chain_certs(ctx, &chain);
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    if (!CheckValidity(sk_X509_value(chain, i), certificateFile, now, notAfter, error)) return nullptr;
    // The earliest end wins: with the server's certificate good for 90 more days and an
    // intermediate for 60, ExpiryText gives the date 60 days ahead.
    context->m_expires = std::min(context->m_expires, notAfter);
  }
  return context;
}

std::shared_ptr<Context> Context::ForClient(const std::string& caFile, std::string& error) {
  SSL_CTX* ctx = NewContext(TLS_client_method(), error);
  if (ctx == nullptr) return nullptr;
  std::shared_ptr<Context> context(new Context(ctx));
  const bool loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                     : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
  if (!loaded) {
    error = (caFile.empty() ? std::string("cannot load the system's CA certificates")
                            : "cannot read the CA certificates " + caFile) +
            ": " + OpenSslError("no certificate");
    return nullptr;
  }
  // Makes the handshake itself fail on a certificate that does not verify; by default an OpenSSL
  // client would carry on.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return context;
}

Context::~Context() { SSL_CTX_free(m_ctx); }

std::unique_ptr<TlsStream> TlsStream::Accept(const Context& context, int fd, const Deadline& deadline,
                                             std::string& error) {
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) {
    error = OpenSslError("cannot start TLS");
    return nullptr;
  }
  std::unique_ptr<TlsStream> stream(new TlsStream(ssl, fd));
  SSL_set_accept_state(ssl);
  return Start(std::move(stream), deadline, error);
}

std::unique_ptr<TlsStream> TlsStream::Connect(const Context& context, int fd, const std::string& host,
                                              const Deadline& deadline, std::string& error) {
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) {
    error = OpenSslError("cannot start TLS");
    return nullptr;
  }
  std::unique_ptr<TlsStream> stream(new TlsStream(ssl, fd));
  // Has to be set before the handshake, where the check takes place. A name is also sent to the
  // server as SNI, so that it can pick its certificate; an address is not, because SNI takes host
  // names only.
  const bool named = IsAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                                     : SSL_set1_host(ssl, host.c_str()) == 1 &&
                                           SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  if (!named) {
    error = OpenSslError("cannot check the certificate against " + host);
    return nullptr;
  }
  SSL_set_connect_state(ssl);
  return Start(std::move(stream), deadline, error);
}

std::unique_ptr<TlsStream> TlsStream::Start(std::unique_ptr<TlsStream> stream, const Deadline& deadline,
                                            std::string& error) {
  SSL* ssl = stream->m_ssl;
  const int fd = stream->m_fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  BIO* bio = BIO_new(SocketMethod());
  if (bio == nullptr) {
    error = OpenSslError("cannot start TLS");
    return nullptr;
  }
  int descriptor = fd;
  BIO_ctrl(bio, BIO_C_SET_FD, 0, &descriptor);
  // The same BIO in both directions hands over a single reference, which SSL_free later releases.
  SSL_set_bio(ssl, bio, bio);
  // The handshake may take several rounds, all under the one deadline, so a peer that answers
  // slowly gains no extra time.
  for (;;) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return stream;
    ReadStatus status;
    if (!AwaitRetry(ssl, fd, result, deadline, status, error)) {
      if (status == ReadStatus::Timeout) {
        error = "the TLS handshake did not finish in time";
      } else if (SSL_get_verify_result(ssl) != X509_V_OK) {
        // The verification result names the cause, such as an expired certificate or a wrong host
        // name, where AwaitRetry has only a general failure text.
        error = std::string("the certificate is not trusted: ") +
                X509_verify_cert_error_string(SSL_get_verify_result(ssl));
      }
      error = "TLS handshake failed: " + error;
      return nullptr;
    }
  }
}

TlsStream::~TlsStream() {
  // A close_notify can be sent only after a finished handshake. It gets one attempt, without
  // waiting for the peer's own, so destruction does not block.
  if (SSL_is_init_finished(m_ssl)) {
    ERR_clear_error();
    SSL_shutdown(m_ssl);
  }
  SSL_free(m_ssl);
  ERR_clear_error();
}

ReadStatus TlsStream::ReadSome(char* data, size_t size, size_t& got, const Deadline& deadline, std::string& error) {
  // SSL_read takes an int. Cutting a larger size is harmless, since the caller learns from got how
  // much came.
  const int want = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_read(m_ssl, data, want);
    if (result > 0) {
      got = static_cast<size_t>(result);
      return ReadStatus::Ok;
    }
    ReadStatus status;
    if (!AwaitRetry(m_ssl, m_fd, result, deadline, status, error)) return status;
  }
}

WriteStatus TlsStream::WriteAll(const char* data, size_t size, const Deadline& deadline, std::string& error) {
  while (size > 0) {
    const int chunk = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write(m_ssl, data, chunk);
    // Of 40000 bytes, three calls may take 16384, 16384 and 7232, as a TLS record carries at most
    // 16384. When a call has to be repeated, data and size are unchanged, because OpenSSL expects
    // the same bytes again.
    if (result > 0) {
      data += result;
      size -= static_cast<size_t>(result);
      continue;
    }
    ReadStatus status;
    if (!AwaitRetry(m_ssl, m_fd, result, deadline, status, error)) {
      if (status == ReadStatus::Timeout) {
        error = "the peer did not take the data in time";
        return WriteStatus::Timeout;
      }
      return status == ReadStatus::Closed ? WriteStatus::Closed : WriteStatus::Failed;
    }
  }
  return WriteStatus::Ok;
}

// Bytes already decrypted sit inside the SSL object, where polling the socket would not show them.
// The temporary SocketStream must leave the descriptor open when it goes.
bool TlsStream::HasInput() { return SSL_pending(m_ssl) > 0 || socketio::SocketStream(m_fd).HasInput(); }

bool TlsStream::PeerClosed() {
  if (!HasInput()) return false;
  char byte;
  ERR_clear_error();
  errno = 0;
  // Peeking leaves the byte for the next read. Input on the socket need not be application data: a
  // TLS 1.3 session ticket or half a record gives WANT_READ, and the connection counts as open.
  const int result = SSL_peek(m_ssl, &byte, 1);
  if (result > 0) return false;
  const int reason = SSL_get_error(m_ssl, result);
  ERR_clear_error();
  return reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE;
}

}  // namespace movara::comm::tls
