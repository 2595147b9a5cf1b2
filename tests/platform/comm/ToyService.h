/*
 * Plays the service side of the protocol: a session is opened or resumed, its Handle turns a
 * request into an answer stream, and Next is called until it reports the end. Sessions and streams
 * keep references to the service, so it has to outlive them. Streams write their progress into
 * records that tests look up by index, in order of creation. One mutex guards the records, peers,
 * tokens and the stall flag, and one condition variable wakes waiters for a released stall as well
 * as for a destroyed stream.
 */
#pragma once
// A small back-end for the transport tests. Answers are built from the
// request: kTagCount packages carrying their index and a label, so that a
// test can tell whose answer a package belongs to. It records its sessions
// and the fate of every answer stream.

#include "platform/comm/Protocol.h"
#include "platform/comm/Service.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace toy {

using namespace movara::comm;

inline constexpr int32_t kFnCount = 1;      // kTagCount packages, then End(0, "done")
inline constexpr int32_t kFnFailAfter = 2;  // kTagCount packages, then End(-42, "boom")
inline constexpr int32_t kFnStall = 3;      // one package, then Next waits for ReleaseStall
inline constexpr int32_t kFnWhoAmI = 4;     // one package: kTagOperator of the session ("" before login)
inline constexpr int32_t kFnThrow = 5;      // Handle throws
inline constexpr int32_t kTagCount = 10;
inline constexpr int32_t kTagIndex = 11;
inline constexpr int32_t kTagLabel = 12;    // echoed in every package
inline constexpr size_t kMaxRequestBytes = 64 * 1024;  // what a toy session takes

// Both fields are added even at their defaults; with count 0, kFnCount answers with its end and no
// package.
inline Request MakeRequest(int32_t function, int64_t count = 0, const std::string& label = {}) {
  Request request;
  request.function = function;
  request.AddInteger(kTagCount, count);
  request.AddText(kTagLabel, label);
  return request;
}

class ToyService : public Service {
 public:
  // `loginRequired`: a session is a stranger to the transport until its
  // kFnLogin (ServiceSession::Authenticated).
  explicit ToyService(bool loginRequired = false) : m_loginRequired(loginRequired) {}

  struct StreamRecord {
    int32_t function = 0;
    int64_t produced = 0;
    bool finished = false;   // Next reported the end
    bool destroyed = false;
  };

  // The session starts with an empty operator, and its peer is recorded before any login.
  std::unique_ptr<ServiceSession> OpenSession(const std::string& peer) override {
    std::lock_guard lock(m_mutex);
    m_peers.push_back(peer);
    return std::make_unique<ToySession>(*this, std::string());
  }

  std::unique_ptr<ServiceSession> ResumeSession(const std::string& token, const std::string& peer) override {
    std::lock_guard lock(m_mutex);
    // Recorded before the lookup, so ResumedTokens also shows tokens that were refused, while the
    // peer is added only on success. The login stays in the map, so a token can be resumed more
    // than once.
    m_resumed.push_back(token);
    auto found = m_logins.find(token);
    if (found == m_logins.end()) return nullptr;
    m_peers.push_back(peer);
    return std::make_unique<ToySession>(*this, found->second);
  }

  void ReleaseStall() {
    std::lock_guard lock(m_mutex);
    // The flag is not set back, so later stalls on this service pass without waiting.
    m_stallReleased = true;
    m_changed.notify_all();
  }

  // Waits (bounded) until stream `index` is destroyed; its record then.
  StreamRecord WaitDestroyed(size_t index) {
    std::unique_lock lock(m_mutex);
    // The index is tested first because the stream may not exist yet. After ten seconds the record
    // is returned as it stands, or a default one, so callers have to check `destroyed`.
    m_changed.wait_for(lock, std::chrono::seconds(10),
                       [&] { return index < m_streams.size() && m_streams[index].destroyed; });
    return index < m_streams.size() ? m_streams[index] : StreamRecord{};
  }

  std::vector<StreamRecord> Streams() const {
    std::lock_guard lock(m_mutex);
    return m_streams;
  }
  std::vector<std::string> Peers() const {
    std::lock_guard lock(m_mutex);
    return m_peers;
  }
  std::vector<std::string> ResumedTokens() const {
    std::lock_guard lock(m_mutex);
    return m_resumed;
  }

 private:
  // m_next counts across the fixed packages and the counted ones after them. A kFnStall request
  // with count 2 gives two fixed packages, then indexes 2 and 3.
  class Stream : public AnswerStream {
   public:
    Stream(ToyService& service, size_t index, const Request& request, std::vector<Package> fixed)
        : m_service(service), m_index(index), m_function(request.function), m_fixed(std::move(fixed)) {
      // Copied out here so that the stream does not need the request later; a missing field counts
      // as 0 or as an empty label.
      const Field* count = request.Find(kTagCount);
      const Field* label = request.Find(kTagLabel);
      m_count = count ? count->integer : 0;
      m_label = label ? label->text : std::string();
    }
    // Also runs when the end was never reached: destroyed without finished marks an answer that
    // was dropped midway.
    ~Stream() override { m_service.Update(m_index, [](StreamRecord& r) { r.destroyed = true; }); }

    bool Next(Package& package, Outcome& end) override {
      // At 1 the first package has been handed out and the second has not, so the wait falls
      // between them.
      if (m_function == kFnStall && m_next == 1) m_service.WaitForRelease();
      if (m_next < static_cast<int64_t>(m_fixed.size())) {
        package = m_fixed[static_cast<size_t>(m_next++)];
        return Produced();
      }
      if (m_next < m_count + static_cast<int64_t>(m_fixed.size())) {
        package.AddInteger(kTagIndex, m_next);
        package.AddText(kTagLabel, m_label + "#" + std::to_string(m_next));
        ++m_next;
        return Produced();
      }
      end = m_function == kFnFailAfter ? Outcome{-42, "boom"} : Outcome{0, "done"};
      m_service.Update(m_index, [](StreamRecord& r) { r.finished = true; });
      return false;
    }

   private:
    bool Produced() {
      // Counts packages handed to the caller, which says nothing of whether they reached the
      // client.
      m_service.Update(m_index, [](StreamRecord& r) { ++r.produced; });
      return true;
    }
    ToyService& m_service;
    size_t m_index;
    int32_t m_function;
    std::vector<Package> m_fixed;  // packages before the counted ones
    int64_t m_count = 0;
    std::string m_label;
    int64_t m_next = 0;
  };

  class ToySession : public ServiceSession {
   public:
    ToySession(ToyService& service, std::string operatorId) : m_service(service), m_operator(std::move(operatorId)) {}
    std::unique_ptr<AnswerStream> Handle(const Request& request) override {
      // One empty package is ready for the cases that fill it; the default case clears it, so
      // counted answers start at index 0.
      std::vector<Package> fixed(1);
      switch (request.function) {
        case kFnThrow:
          // Thrown before NewStream, so this request leaves no record and later stream indexes do
          // not shift.
          throw std::runtime_error("handler exploded");
        case kFnLogin: {
          const Field* op = request.Find(kTagOperator);
          m_operator = op ? op->text : std::string();
          fixed[0].AddText(kTagSessionToken, m_service.RememberLogin(m_operator));
          break;
        }
        case kFnWhoAmI:
          fixed[0].AddText(kTagOperator, m_operator);
          break;
        case kFnStall:
          fixed[0].AddText(kTagLabel, "before the stall");
          fixed.emplace_back().AddText(kTagLabel, "after the stall");
          break;
        default:
          fixed.clear();
      }
      // The record has to exist before the stream, whose Next and destructor update it by index.
      return std::make_unique<Stream>(m_service, m_service.NewStream(request.function), request, std::move(fixed));
    }

    size_t MaxRequestBytes() const override { return kMaxRequestBytes; }
    // A resumed session already carries its operator, so it counts as authenticated without a new
    // login.
    bool Authenticated() const override { return !m_service.m_loginRequired || !m_operator.empty(); }

   private:
    ToyService& m_service;
    std::string m_operator;
  };

  template <typename F>
  void Update(size_t index, F change) {
    // `change` runs under the lock, so it must not call a service method that locks again. Indexes
    // stay valid because records are never removed.
    std::lock_guard lock(m_mutex);
    change(m_streams[index]);
    m_changed.notify_all();
  }
  size_t NewStream(int32_t function) {
    std::lock_guard lock(m_mutex);
    m_streams.push_back(StreamRecord{function});
    return m_streams.size() - 1;
  }
  std::string RememberLogin(const std::string& operatorId) {
    std::lock_guard lock(m_mutex);
    // Entries are never erased, so the size gives a new number each time: token-1, token-2, even
    // for the same operator.
    std::string token = "token-" + std::to_string(m_logins.size() + 1);
    m_logins[token] = operatorId;
    return token;
  }
  void WaitForRelease() {
    std::unique_lock lock(m_mutex);
    // Waiting gives up the mutex, so other streams and ReleaseStall can go on. A timeout returns
    // just as a release does.
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_stallReleased; });
  }

  const bool m_loginRequired;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<StreamRecord> m_streams;
  std::vector<std::string> m_peers;
  std::vector<std::string> m_resumed;
  std::map<std::string, std::string> m_logins;  // token -> operator
  bool m_stallReleased = false;
};

}  // namespace toy
