#pragma once
// Requests and answers of the back-end channel: a function code with
// numbered fields; an answer is a series of packages (rows of numbered
// fields) closed by an outcome code and its text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movara::comm {

struct Field {
  enum class Kind : uint8_t { Text = 0, Integer = 1 };
  int32_t tag = 0;
  Kind kind = Kind::Text;
  std::string text;      // Text: GBK bytes, or raw bytes (tag 1 of request 400001)
  int64_t integer = 0;   // Integer
  friend bool operator==(const Field&, const Field&) = default;
};

struct Package {
  std::vector<Field> fields;
  const Field* Find(int32_t tag) const;  // the first field with this tag, or null
  void AddText(int32_t tag, std::string value);
  void AddInteger(int32_t tag, int64_t value);
  friend bool operator==(const Package&, const Package&) = default;
};

struct Request {
  int32_t function = 0;
  std::vector<Field> fields;
  const Field* Find(int32_t tag) const;  // the first field with this tag, or null
  void AddText(int32_t tag, std::string value);
  void AddInteger(int32_t tag, int64_t value);
  friend bool operator==(const Request&, const Request&) = default;
};

struct Outcome {
  int32_t code = 0;      // negative: failure
  std::string message;   // GBK
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace movara::comm
