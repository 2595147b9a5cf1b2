#pragma once
// Small answers held whole, refusals, and the text conversions at the wire:
// the database and this code hold UTF-8, the wire carries GBK.

#include "platform/comm/Message.h"
#include "platform/comm/Service.h"
#include "server/Refusal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

// Packages ready in advance (a handful at most) and the outcome.
class FixedAnswer : public comm::AnswerStream {
 public:
  FixedAnswer(std::vector<comm::Package> packages, comm::Outcome end);
  bool Next(comm::Package& package, comm::Outcome& end) override;
  // The outcome it ends with.
  const comm::Outcome& End() const { return end_; }

 private:
  std::vector<comm::Package> packages_;
  size_t next_ = 0;
  comm::Outcome end_;
};

// A refusal: no package, a negative code and its text (UTF-8 here, GBK on the wire).
std::unique_ptr<comm::AnswerStream> Refuse(int32_t code, std::string_view text);
inline std::unique_ptr<comm::AnswerStream> Refuse(const Refusal& refusal) { return Refuse(refusal.code, refusal.text); }
// The refusal for a database that failed under a request; the detail goes
// to the log, not to the client.
std::unique_ptr<comm::AnswerStream> DatabaseFailure(std::string_view what, std::string_view detail);
std::unique_ptr<comm::AnswerStream> Succeed(std::vector<comm::Package> packages = {});
std::unique_ptr<comm::AnswerStream> Succeed(comm::Package package);

std::string ToWireText(std::string_view utf8);
std::string FromWireText(std::string_view gbk);

// A request field read as UTF-8 text (an integer field as its digits);
// false when the request does not carry the tag.
bool RequestText(const comm::Request& request, int32_t tag, std::string& utf8);
// The field as an integer (a text field holding digits counts); false when
// absent or not a number.
bool RequestInteger(const comm::Request& request, int32_t tag, int64_t& value);

}  // namespace movara::server
