#pragma once
// What the fault sweeps share: the sweep itself (the Nth call failing, for
// every N an operation reaches), the tables of faults they sweep with, a
// prompter that answers every OK box, and a demo back-end behind a TCP
// listener of the test's own.

#include "platform/comm/Channel.h"
#include "platform/ui/Prompt.h"
#include "tests/support/DemoBackend.h"
#include "tests/support/FaultInjector.h"
#include "tests/support/TestCertificates.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace movara::comm {
class TcpListener;
}

namespace movara::test {

// DemoBackend's operator.
inline constexpr char kSweepOperator[] = "op";
inline constexpr char kSweepPassword[] = "secret";

// For N = 1, 2, ...: `ready` readies the world (no fault armed), then
// `operation` runs with the Nth counted call failing, and `check` judges
// what it left, given what was injected (empty: the operation no longer
// reached its Nth call). The sweep ends after that run without a fault,
// which is checked too. The number of runs that met a fault.
long Sweep(FaultInjector& injector, const std::function<void()>& ready, const std::function<void()>& operation,
           const std::function<void(const std::string& fault)>& check);

// Every file call failing as a failing disk fails it.
extern const FaultTable kFileFailures;
// Reads and writes that come back short, and calls interrupted where they
// are made again: the outcome must be as if nothing had happened.
extern const FaultTable kFileShortCalls;
extern const FaultTable kFileInterruptions;
// Connections refused, reset, gone.
extern const FaultTable kSocketFailures;
// Answers and requests cut off where the peer seems to have closed.
extern const FaultTable kSocketHangUps;
extern const FaultTable kSocketShortCalls;
extern const FaultTable kSocketInterruptions;
// Bytes turned on the way, which TLS must refuse.
extern const FaultTable kSocketCorruption;

// A table as a sweep's parameter. `survivable`: an operation must come out
// of each of its faults as if nothing had happened.
struct FaultSet {
  const char* name;
  const FaultTable* faults;
  bool survivable;
};
void PrintTo(const FaultSet& set, std::ostream* out);
// Failing, short, interrupted.
extern const FaultSet kFileFaultSets[3];
// Failing, hung up, short, interrupted.
extern const FaultSet kSocketFaultSets[4];
// The socket sets over TLS: those of TCP and the corruption.
extern const FaultSet kTlsFaultSets[5];

// How a channel reaches its listener.
struct Transport {
  const char* name;
  bool tls;
};
void PrintTo(const Transport& transport, std::ostream* out);
inline constexpr Transport kTcp{"Tcp", false};
inline constexpr Transport kTls{"Tls", true};

// Answers OK boxes with OK whatever is queued; Yes/No boxes and file
// dialogs as queued (ScriptedPrompter).
class SweepPrompter : public ui::ScriptedPrompter {
 public:
  int AskMessage(const ui::MessagePrompt& prompt) override;
};

// The demo back-end's engine behind a TCP listener on loopback (TLS with a
// throwaway certificate when asked), and channels to it.
class ListenedBackend {
 public:
  ListenedBackend(DemoBackend& backend, bool tls);
  ~ListenedBackend();
  // Empty when the listener serves; the reason otherwise.
  const std::string& Failure() const { return m_failure; }
  // A channel to the listener, not logged in. A session the back-end ends
  // is logged in again with the operator's password, as movara-run does.
  std::unique_ptr<CCustomFix> NewChannel() const;
  // A new channel that has logged in as the operator; null, the test
  // failed, when it could not.
  std::unique_ptr<CCustomFix> LoggedIn() const;

 private:
  std::filesystem::path m_folder;
  testing::TestCertificate m_certificate;
  std::unique_ptr<comm::TcpListener> m_listener;
  bool m_tls;
  std::string m_failure;
};

}  // namespace movara::test
