/*
 * Package and Request share the helpers below, so both append and search alike. Appending does not
 * look for an existing tag: duplicates stay in the order they were added, and Find sees only the
 * first.
 */
#include "platform/comm/Message.h"

#include <algorithm>
#include <utility>

namespace movara::comm {
namespace {

// The result points into the vector, so a later append that reallocates it leaves the pointer
// dangling.
const Field* FindIn(const std::vector<Field>& fields, int32_t tag) {
  auto it = std::find_if(fields.begin(), fields.end(), [tag](const Field& f) { return f.tag == tag; });
  return it == fields.end() ? nullptr : &*it;
}

void AddTextTo(std::vector<Field>& fields, int32_t tag, std::string value) {
  Field field;
  field.tag = tag;
  field.kind = Field::Kind::Text;
  field.text = std::move(value);
  fields.push_back(std::move(field));
}

// The text stays empty, which matters because the defaulted comparison of Field looks at the
// unused value too.
void AddIntegerTo(std::vector<Field>& fields, int32_t tag, int64_t value) {
  Field field;
  field.tag = tag;
  field.kind = Field::Kind::Integer;
  field.integer = value;
  fields.push_back(std::move(field));
}

}  // namespace

const Field* Package::Find(int32_t tag) const { return FindIn(fields, tag); }
void Package::AddText(int32_t tag, std::string value) { AddTextTo(fields, tag, std::move(value)); }
void Package::AddInteger(int32_t tag, int64_t value) { AddIntegerTo(fields, tag, value); }

const Field* Request::Find(int32_t tag) const { return FindIn(fields, tag); }
void Request::AddText(int32_t tag, std::string value) { AddTextTo(fields, tag, std::move(value)); }
void Request::AddInteger(int32_t tag, int64_t value) { AddIntegerTo(fields, tag, value); }

}  // namespace movara::comm
