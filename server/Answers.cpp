/*
 * Builds answers that are complete before the first package is read, and reads request fields sent
 * as integer or as text. The refusal and success helpers all return a FixedAnswer, whose Next
 * hands out the packages in order and then the outcome.
 */
#include "server/Answers.h"

#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Log.h"

#include <charconv>
#include <utility>

namespace movara::server {

FixedAnswer::FixedAnswer(std::vector<comm::Package> packages, comm::Outcome end)
    : packages_(std::move(packages)), end_(std::move(end)) {}

// Packages are moved out, so the answer can be read only once. After the last one, each further
// call returns false with the same outcome.
bool FixedAnswer::Next(comm::Package& package, comm::Outcome& end) {
  if (next_ < packages_.size()) {
    package = std::move(packages_[next_++]);
    return true;
  }
  end = end_;
  return false;
}

std::unique_ptr<comm::AnswerStream> Refuse(int32_t code, std::string_view text) {
  return std::make_unique<FixedAnswer>(std::vector<comm::Package>{}, comm::Outcome{code, ToWireText(text)});
}

std::unique_ptr<comm::AnswerStream> DatabaseFailure(std::string_view what, std::string_view detail) {
  LogLine("database failure while " + std::string(what) + ": " + std::string(detail));
  return Refuse(kCodeDatabase, "后台数据库操作失败,请稍后再试或联系管理员");
}

std::unique_ptr<comm::AnswerStream> Succeed(std::vector<comm::Package> packages) {
  return std::make_unique<FixedAnswer>(std::move(packages), comm::Outcome{0, {}});
}

std::unique_ptr<comm::AnswerStream> Succeed(comm::Package package) {
  // Filled by push_back because an initializer list would copy the package.
  std::vector<comm::Package> packages;
  packages.push_back(std::move(package));
  return Succeed(std::move(packages));
}

std::string ToWireText(std::string_view utf8) { return Utf8ToGbk(utf8); }

std::string FromWireText(std::string_view gbk) { return GbkToUtf8(gbk); }

bool RequestText(const comm::Request& request, int32_t tag, std::string& utf8) {
  const comm::Field* field = request.Find(tag);
  if (field == nullptr) return false;
  utf8 = field->kind == comm::Field::Kind::Integer ? std::to_string(field->integer) : FromWireText(field->text);
  return true;
}

// A text must be a number to its last character: "12" is accepted, while "12a", " 12", "+12" and
// an empty text are refused. For "12a" the value has already been set to 12, so callers must not
// use it after false.
bool RequestInteger(const comm::Request& request, int32_t tag, int64_t& value) {
  const comm::Field* field = request.Find(tag);
  if (field == nullptr) return false;
  if (field->kind == comm::Field::Kind::Integer) {
    value = field->integer;
    return true;
  }
  const std::string& text = field->text;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace movara::server
