/*
 * Runs an operation again and again, each time with a fault armed at a later system call, until a
 * run gets through without meeting it. The fault tables choose which calls are disturbed and how,
 * and the fault sets pair a table with whether the operation must still succeed. For the socket
 * sweeps, a listener on the loopback address serves a demo back-end over plain TCP or TLS and
 * hands out channels connected to it. The listener must have started before a channel can log in,
 * so its failure text is to be checked first.
 */
#include "tests/faults/Sweep.h"

#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/comm/Tls.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace movara::test {

namespace {

// Far more calls than any operation of a sweep makes.
constexpr long kMaxRuns = 5000;

}  // namespace

// Returns how many runs met their fault. If an operation makes three calls that the table covers,
// runs 1 to 3 fire, run 4 does not, and the result is 3. The fault-free run is checked too, with
// an empty fault string.
long Sweep(FaultInjector& injector, const std::function<void()>& ready, const std::function<void()>& operation,
           const std::function<void(const std::string& fault)>& check) {
  for (long nth = 1; nth <= kMaxRuns; ++nth) {
    // Disarmed here and again after the operation, so that the calls made by `ready` and `check`
    // are neither counted nor disturbed.
    injector.Disarm();
    ready();
    injector.Arm(nth);
    operation();
    injector.Disarm();
    const bool fired = injector.Fired();
    const std::string fault = fired ? injector.Injected() : std::string();
    {
      SCOPED_TRACE(fired ? fault : "the run without a fault");
      check(fault);
    }
    // An ASSERT that fails inside `check` returns only from that callback, so the loop has to look
    // for the fatal failure itself to stop.
    if (!fired || ::testing::Test::HasFatalFailure()) return nth - 1;
  }
  ADD_FAILURE() << "the operation still reached its call after " << kMaxRuns << " runs";
  return kMaxRuns;
}

const FaultTable kFileFailures = {
    {Call::Open, Fails(ENOSPC)},    {Call::Close, Fails(EIO)},      {Call::Read, Fails(EIO)},
    {Call::Write, Fails(ENOSPC)},   {Call::Fsync, Fails(EIO)},      {Call::Ftruncate, Fails(EIO)},
    {Call::Fchmod, Fails(EIO)},     {Call::Fchown, Fails(EIO)},     {Call::Rename, Fails(EIO)},
    {Call::Unlink, Fails(EIO)},     {Call::Stat, Fails(EIO)},       {Call::Lstat, Fails(EIO)},
    {Call::Fstat, Fails(EIO)},      {Call::Access, Fails(EIO)},     {Call::Readlink, Fails(EIO)},
};
const FaultTable kFileShortCalls = {{Call::Read, kShort}, {Call::Write, kShort}};
const FaultTable kFileInterruptions = {
    {Call::Read, kInterrupted}, {Call::Write, kInterrupted}, {Call::Close, kInterrupted}};

const FaultTable kSocketFailures = {{Call::Socket, Fails(EMFILE)},
                                    {Call::Connect, Fails(ECONNREFUSED)},
                                    {Call::Send, Fails(EPIPE)},
                                    {Call::Recv, Fails(ECONNRESET)}};
const FaultTable kSocketHangUps = {{Call::Recv, kHungUp}};
const FaultTable kSocketShortCalls = {{Call::Send, kShort}, {Call::Recv, kShort}};
const FaultTable kSocketInterruptions = {{Call::Send, kInterrupted}, {Call::Recv, kInterrupted}};
const FaultTable kSocketCorruption = {{Call::Send, kCorrupted}, {Call::Recv, kCorrupted}};

void PrintTo(const FaultSet& set, std::ostream* out) { *out << set.name; }
// The last field tells a check whether the operation must succeed despite the fault: short and
// interrupted calls can be continued or retried, a failed one may end it.
const FaultSet kFileFaultSets[3] = {
    {"Failing", &kFileFailures, false}, {"Short", &kFileShortCalls, true}, {"Interrupted", &kFileInterruptions, true}};
const FaultSet kSocketFaultSets[4] = {{"Failing", &kSocketFailures, false},
                                      {"HungUp", &kSocketHangUps, false},
                                      {"Short", &kSocketShortCalls, true},
                                      {"Interrupted", &kSocketInterruptions, true}};
// Takes the socket sets by index, so their order above matters. Corruption is added for TLS alone,
// whose records are authenticated: altered bytes are detected there, while plain TCP would pass
// them on.
const FaultSet kTlsFaultSets[5] = {kSocketFaultSets[0], kSocketFaultSets[1], kSocketFaultSets[2],
                                   kSocketFaultSets[3], {"Corrupted", &kSocketCorruption, false}};

void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.name; }

// A box with only an OK button is answered at once, so a sweep need not know how many of them a
// fault brings up. Other questions take the queued answers.
int SweepPrompter::AskMessage(const ui::MessagePrompt& prompt) {
  if ((prompt.style & ui::kMbButtonMask) == ui::kMbOk) {
    // Recorded, and no queued answer taken.
    ScriptedPrompter::AskMessage(prompt);
    return ui::kIdOk;
  }
  return ScriptedPrompter::AskMessage(prompt);
}

// Errors go to `m_failure`, and `m_listener` then stays null.
ListenedBackend::ListenedBackend(DemoBackend& backend, bool tls)
    : m_folder(std::filesystem::temp_directory_path() / ("movara-listened-" + std::to_string(::getpid()))),
      m_tls(tls) {
  comm::ListenerOptions options;
  if (tls) {
    std::filesystem::create_directories(m_folder);
    std::string error;
    if (!testing::MakeTestCertificate(m_folder, "backend", "IP:127.0.0.1", m_certificate)) {
      m_failure = "cannot make a certificate with openssl";
      return;
    }
    options.tls = comm::tls::Context::ForServer(m_certificate.certificate, m_certificate.key, error);
    if (!options.tls) {
      m_failure = error;
      return;
    }
  }
  // Port 0 lets the system pick a free port, which `NewChannel` reads back from the listener.
  m_listener = std::make_unique<comm::TcpListener>(backend.Engine(), comm::TcpListener::LogSink{}, options);
  if (!m_listener->Start("127.0.0.1:0", m_failure)) m_listener.reset();
}

ListenedBackend::~ListenedBackend() {
  if (m_listener) m_listener->Stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

// The channel is not logged in yet. Without TLS the context stays null; with it, the client is
// given the listener's own certificate to verify against.
std::unique_ptr<CCustomFix> ListenedBackend::NewChannel() const {
  std::shared_ptr<const comm::tls::Context> context;
  if (m_tls) {
    std::string error;
    context = comm::tls::Context::ForClient(m_certificate.certificate, error);
    EXPECT_TRUE(context) << error;
  }
  auto channel = std::make_unique<CCustomFix>(
      std::make_unique<comm::TcpTransport>("127.0.0.1", m_listener ? m_listener->Port() : 0, context));
  // Once, as movara-run logs in again with the operator's password.
  channel->SetPasswordPrompt([](const std::string&, bool retry, std::string& password) {
    if (retry) return false;
    password = kSweepPassword;
    return true;
  });
  return channel;
}

// Null when the login fails, with the test already marked as failed, so callers must test the
// result before using it.
std::unique_ptr<CCustomFix> ListenedBackend::LoggedIn() const {
  EXPECT_EQ(m_failure, "");
  std::unique_ptr<CCustomFix> channel = NewChannel();
  if (channel->Login(kSweepOperator, kSweepPassword)) return channel;
  ADD_FAILURE() << "cannot log in: " << GbkToUtf8(channel->GetErrMsg());
  return nullptr;
}

}  // namespace movara::test
