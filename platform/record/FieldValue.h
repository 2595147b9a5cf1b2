#pragma once
// A field of a row read or written as text or as a number, whatever its
// type, and the order of two rows on one field. Numbers are written and read
// without the C locale, so the host's locale never changes the decimal point.

#include "platform/record/FieldDef.h"

#include <string>
#include <string_view>

namespace movara {

// R with its decimals ("%.*f"), I in decimal, C as stored.
std::string FieldAsText(const char* row, const FieldDef& field);
// C text is read as a number; text that is not one gives 0.
double FieldAsDouble(const char* row, const FieldDef& field);
long FieldAsLong(const char* row, const FieldDef& field);

// A text into R or I must be a number (blanks around it allowed; blank
// text is 0); a number into C is written as text cut to the width. False,
// the field unchanged, when the value does not fit the field.
bool PutFieldText(char* row, const FieldDef& field, std::string_view text);
bool PutFieldDouble(char* row, const FieldDef& field, double value);
bool PutFieldLong(char* row, const FieldDef& field, long value);

// <0, 0, >0: field `a` of rowA against field `b` of rowB, two fields of one
// type and width. C in unsigned byte order of the NUL-padded bytes, R and I
// by value (R: a NaN after every number, so the order stays total).
int CompareFields(const char* rowA, const FieldDef& a, const char* rowB, const FieldDef& b);
inline int CompareField(const char* rowA, const char* rowB, const FieldDef& field) {
  return CompareFields(rowA, field, rowB, field);
}

}  // namespace movara
