/*
 * Checks the field definition parser and the record set against each other, with the input itself
 * as the definition. A refused input must give an empty layout and a reason. An accepted one has
 * its layout's bounds and packing checked; then, if it holds no NUL, a record set is created from
 * the same text and taken through writing, sorting, searching and deleting, with that text also
 * serving as the sample value. The first broken rule aborts the process.
 */
#include "fuzz/fuzz_field_defs_body.h"

#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

// Unlike assert, this still checks in builds with NDEBUG, and libFuzzer reports the abort as a
// crash of the current input.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "field definition fuzz: %s\n", what);
  std::abort();
}

void CheckLayout(const movara::RecordLayout& layout) {
  Require(!layout.fields.empty() && static_cast<int>(layout.fields.size()) <= movara::kMaxFields,
          "field count out of bounds");
  Require(layout.rowSize <= movara::kMaxRowSize, "row size out of bounds");
  std::set<std::string> names;
  int offset = 0;
  for (const movara::FieldDef& field : layout.fields) {
    Require(!field.name.empty() && static_cast<int>(field.name.size()) <= movara::kMaxFieldNameBytes,
            "name length out of bounds");
    Require(names.insert(field.name).second, "duplicate name accepted");
    // Fields of 10 and 4 bytes, for example, must sit at offsets 0 and 10 and give a row of 14.
    Require(field.offset == offset && field.size > 0, "fields not packed in order");
    offset += field.size;
  }
  Require(offset == layout.rowSize, "row size is not the sum of the fields");
}

// Writes and reads every field of a fresh row, then sorts and searches.
void ExerciseRecord(const movara::RecordLayout& layout, std::string_view sample) {
  CMemRecord record;
  Require(record.Create(std::string(sample).c_str()), "Create refused a definition that parses");
  Require(record.GetSize() == layout.rowSize, "Create and ParseFieldDefs disagree on the row size");
  Require(record.Append(nullptr) && record.GetCount() == 1, "Append of an empty row failed");

  for (const movara::FieldDef& field : layout.fields) {
    const char* name = field.name.c_str();
    record.Set(name, std::string(sample).c_str());
    const std::string text = record.GetString(name);
    if (field.type == movara::FieldType::Text) {
      Require(text == sample.substr(0, movara::GbkCutPoint(sample, field.width)),
              "stored text is not the longest whole-character prefix");
    }
    Require(record.Set(name, 12.5), "Set of a real failed");
    // "12.5" takes four characters, so a narrower text field, or one that is neither text nor
    // real, is not held to it. The 7 below fits in one character and is required of every field.
    const bool keepsReal = field.type == movara::FieldType::Real ||
                           (field.type == movara::FieldType::Text && field.width >= 4);
    Require(!keepsReal || record.GetDouble(name) == 12.5, "a real did not survive Set/GetDouble");
    Require(record.Set(name, 7L) && record.GetLong(name) == 7, "an integer did not survive Set/GetLong");
  }

  Require(record.Append(record.RowData(0)) && record.GetCount() == 2, "Append of row bytes failed");
  std::vector<int> all;
  for (int i = 0; i < static_cast<int>(layout.fields.size()); ++i) all.push_back(i);
  Require(record.Sort(all), "Sort over every field failed");
  // Every field was last set to 7 and the second row is a copy of the first, so the search must
  // return the first of two equal rows.
  Require(QuickFind(record, 0, record.GetStringAt(0, 0).c_str()) == 0, "QuickFind missed a stored value");
  Require(record.Go(0) && record.Delete() && record.GetCount() == 1, "Delete failed");
  record.Zap();
  Require(record.GetCount() == 0 && record.IsDefined(), "Zap lost the fields");
}

}  // namespace

void FuzzFieldDefsOnce(const uint8_t* data, size_t size) {
  const std::string_view definition(reinterpret_cast<const char*>(data), size);
  movara::RecordLayout layout;
  std::string error;
  const bool parsed = movara::ParseFieldDefs(definition, layout, error);
  if (!parsed) {
    Require(layout.fields.empty() && layout.rowSize == 0, "a refused definition left fields behind");
    Require(!error.empty(), "a refused definition has no reason");
    return;
  }
  CheckLayout(layout);
  // Create reads a C string, so only inputs without NUL reach it whole.
  if (definition.find('\0') == std::string_view::npos) ExerciseRecord(layout, definition);
}
