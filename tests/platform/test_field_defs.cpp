/*
 * Checks how a definition string such as "A[C3],B[C2]" becomes a row layout, and how values are
 * written to and read from row bytes at the offsets it gives. Tests that expect a good definition
 * go through ParseOrFail. Two parameterised suites run tables of cases: malformed definitions with
 * a part of the error each must produce, and texts put into fields that may be too narrow for
 * them. Offsets, sizes, limits and error wording are all fixed here, so changing one of them in
 * the parser means changing these tests too.
 */
#include "platform/record/FieldDef.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace movara;

namespace {

// Reports a failed parse with its error text but still returns, so the calling test goes on with
// whatever layout the parser left.
RecordLayout ParseOrFail(std::string_view definition) {
  RecordLayout layout;
  std::string error;
  EXPECT_TRUE(ParseFieldDefs(definition, layout, error)) << error;
  return layout;
}

TEST(FieldDefs, CandidateLayoutInGbk) {
  // The source text is converted first because names are expected back as GBK bytes.
  const std::string definition = Utf8ToGbk(
      "客户号[C12],客户姓名[C16],资金帐号[C14],银行帐号[C32],营业部[C4],上日余额[R14.2],处理结果[C255]");
  const RecordLayout layout = ParseOrFail(definition);
  ASSERT_EQ(layout.fields.size(), 7u);
  EXPECT_EQ(layout.fields[0].name, Utf8ToGbk("客户号"));
  EXPECT_EQ(layout.fields[5].name, Utf8ToGbk("上日余额"));

  // Each offset is the one before plus its size: the real at 78 takes 8 bytes, so the last field
  // starts at 86, and 86 + 255 gives the row size of 341. Width 14 and 2 decimals describe the
  // real's format and do not change its 8 bytes.
  const std::vector<int> offsets = {0, 12, 28, 42, 74, 78, 86};
  const std::vector<int> sizes = {12, 16, 14, 32, 4, 8, 255};
  for (size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(layout.fields[i].offset, offsets[i]) << "field " << i;
    EXPECT_EQ(layout.fields[i].size, sizes[i]) << "field " << i;
  }
  EXPECT_EQ(layout.fields[5].type, FieldType::Real);
  EXPECT_EQ(layout.fields[5].width, 14);
  EXPECT_EQ(layout.fields[5].decimals, 2);
  EXPECT_EQ(layout.rowSize, 341);
}

TEST(FieldDefs, IntegerAndBoundsAccepted) {
  // Takes the limits that must still pass: the widest text, the widest real with one decimal place
  // fewer than its width, and the narrowest real.
  const RecordLayout layout = ParseOrFail("KHRQ[I],T[C65535],R[R30.29],Z[R1.0]");
  ASSERT_EQ(layout.fields.size(), 4u);
  EXPECT_EQ(layout.fields[0].type, FieldType::Integer);
  EXPECT_EQ(layout.fields[0].size, kIntegerSize);
  EXPECT_EQ(layout.fields[1].width, kMaxTextWidth);
  EXPECT_EQ(layout.fields[2].decimals, 29);
  EXPECT_EQ(layout.rowSize, 4 + 65535 + 8 + 8);
}

// A GBK name whose trail byte is '[' or '|' belongs to the name.
TEST(FieldDefs, GbkNameWithBracketTrailByte) {
  // 0x81 and 0x83 are lead bytes and take the next byte with them, so in the first item the second
  // '[' is the one that opens the type.
  const RecordLayout layout = ParseOrFail("A\x81[B[C4],\x83|[I]");
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[0].name, "A\x81[B");
  EXPECT_EQ(layout.fields[1].name, "\x83|");
}

TEST(FieldDefs, RowSizeAndFieldCountBounds) {
  RecordLayout layout;
  std::string error;
  std::string atBound;
  for (int i = 0; i < 16; ++i) atBound += (i ? ",F" : "F") + std::to_string(i) + "[C65535]";
  atBound += ",G[C16]";  // 16 x 65535 + 16 = kMaxRowSize
  EXPECT_TRUE(ParseFieldDefs(atBound, layout, error)) << error;
  EXPECT_EQ(layout.rowSize, kMaxRowSize);
  // One byte over the limit is refused, and the layout filled by the parse before must come back
  // empty.
  EXPECT_FALSE(ParseFieldDefs(atBound + ",H[C1]", layout, error));
  EXPECT_NE(error.find("row"), std::string::npos) << error;
  EXPECT_TRUE(layout.fields.empty());

  std::string many;
  // Runs up to and including kMaxFields, which makes one field too many.
  for (int i = 0; i <= kMaxFields; ++i) many += (i ? ",F" : "F") + std::to_string(i) + "[I]";
  EXPECT_FALSE(ParseFieldDefs(many, layout, error));
  EXPECT_NE(error.find("fields"), std::string::npos) << error;
  // Cutting at the last comma drops just the last field and leaves exactly kMaxFields.
  many.resize(many.rfind(','));
  EXPECT_TRUE(ParseFieldDefs(many, layout, error)) << error;
  EXPECT_EQ(static_cast<int>(layout.fields.size()), kMaxFields);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Malformed {
  const char* label;
  std::string definition;
  const char* reasonPart;  // a word the error text must contain
};

class MalformedDefinition : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDefinition, IsRefusedWithReason) {
  const Malformed& c = GetParam();
  RecordLayout layout = ParseOrFail("OLD[C1]");  // a refusal must clear it
  std::string error;
  EXPECT_FALSE(ParseFieldDefs(c.definition, layout, error));
  EXPECT_TRUE(layout.fields.empty());
  EXPECT_EQ(layout.rowSize, 0);
  EXPECT_NE(error.find(c.reasonPart), std::string::npos) << "error text: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    FieldDefs, MalformedDefinition,
    ::testing::Values(
        Malformed{"Empty", "", "empty"},
        Malformed{"EmptyItemInside", "A[C1],,B[I]", "empty item"},
        Malformed{"TrailingComma", "A[C1],", "empty item"},
        Malformed{"LeadingComma", ",A[C1]", "empty item"},
        Malformed{"UnknownType", "A[X1]", "unknown field type"},
        Malformed{"LowerCaseType", "A[c1]", "unknown field type"},
        Malformed{"MissingOpenBracket", "AC12]", "not allowed"},
        Malformed{"NameOnly", "A", "missing '['"},
        Malformed{"MissingCloseBracket", "A[C12", "missing ']'"},
        Malformed{"MissingCloseBeforeNext", "A[C12,B[I]", "missing ']'"},
        Malformed{"ExtraCloseBracket", "A[C12]]", "unexpected text"},
        Malformed{"ExtraOpenBracket", "A[[C12]", "unknown field type"},
        Malformed{"TrailingText", "A[I]x", "unexpected text"},
        Malformed{"IntegerWithWidth", "A[I4]", "missing ']'"},
        Malformed{"EmptyBrackets", "A[]", "unknown field type"},
        Malformed{"TextWithoutWidth", "A[C]", "digits"},
        Malformed{"WidthZero", "A[C0]", "text width must be 1 to 65535"},
        Malformed{"WidthNotDigits", "A[C1a]", "missing ']'"},
        Malformed{"WidthNegative", "A[C-1]", "digits"},
        Malformed{"WidthWithBlank", "A[C 1]", "digits"},
        Malformed{"WidthAboveBound", "A[C65536]", "text width must be 1 to 65535"},
        Malformed{"WidthOverflowingInt", "A[C99999999999999999999]", "text width"},
        Malformed{"RealWithoutDecimals", "A[R14]", "'.'"},
        Malformed{"RealWidthAboveBound", "A[R31.2]", "real width must be 1 to 30"},
        Malformed{"RealDecimalsEqualWidth", "A[R4.4]", "decimals"},
        Malformed{"RealDecimalsAboveWidth", "A[R4.9]", "decimals"},
        Malformed{"RealDecimalsMissing", "A[R4.]", "decimals"},
        Malformed{"RealDecimalsOverflow", "A[R4.99999999999]", "decimals"},
        Malformed{"BlankAfterComma", "A[C1], B[I]", "not allowed"},
        Malformed{"NameWithUnderscore", "A_B[C1]", "0x5F"},
        Malformed{"NameWithHighSingleByte", "A\xFF[C1]", "0xFF"},
        Malformed{"NameWithLoneLeadByte", "A\x81,B[C1]", "0x81"},
        Malformed{"MissingName", "[C1]", "missing field name"},
        Malformed{"NameTooLong", std::string(65, 'N') + "[C1]", "longer than 64"},
        Malformed{"DuplicateName", "A[C1],B[I],A[R4.2]", "defined twice"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.label); });

// The other side of the NameTooLong case, where 65 bytes are refused.
TEST(FieldDefs, NameOfMaximumLengthAccepted) {
  const RecordLayout layout = ParseOrFail(std::string(kMaxFieldNameBytes, 'N') + "[C1]");
  ASSERT_EQ(layout.fields.size(), 1u);
  EXPECT_EQ(layout.fields[0].name.size(), static_cast<size_t>(kMaxFieldNameBytes));
}

TEST(FieldDefs, ErrorNamesItemOfFault) {
  RecordLayout layout;
  std::string error;
  // Items are counted from 1, so the zero width in C[C0] belongs to item 3.
  ASSERT_FALSE(ParseFieldDefs("A[C1],B[C2],C[C0]", layout, error));
  EXPECT_NE(error.find("item 3"), std::string::npos) << error;
}

// Row bytes are what the server streams: check them byte for byte.
TEST(FieldDefs, RowBytesAreLittleEndianAndNulPadded) {
  const RecordLayout layout = ParseOrFail("T[C5],R[R10.2],I[I]");
  // The row is 5 + 8 + 4 = 17 bytes. The filler is not zero, so the NULs after "ab" can only come
  // from PutText.
  std::vector<char> row(static_cast<size_t>(layout.rowSize), '\x55');
  PutText(row.data(), layout.fields[0], "ab");
  PutReal(row.data(), layout.fields[1], 1.0);
  PutInteger(row.data(), layout.fields[2], -2);

  // The double 1.0 is 0x3FF0000000000000 and -2 is 0xFFFFFFFE, both stored low byte first. The
  // fields follow each other without padding, so the real starts at the odd offset 5.
  const unsigned char expected[] = {'a', 'b', 0, 0, 0,                               // T
                                    0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // 1.0
                                    0xFE, 0xFF, 0xFF, 0xFF};                         // -2
  ASSERT_EQ(row.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(row.data(), expected, sizeof expected), 0);

  EXPECT_EQ(GetText(row.data(), layout.fields[0]), "ab");
  EXPECT_EQ(GetReal(row.data(), layout.fields[1]), 1.0);
  EXPECT_EQ(GetInteger(row.data(), layout.fields[2]), -2);
}

TEST(FieldDefs, TextOfExactWidthHasNoNul) {
  const RecordLayout layout = ParseOrFail("A[C3],B[C2]");
  std::vector<char> row(static_cast<size_t>(layout.rowSize), '\0');
  PutText(row.data(), layout.fields[0], "xyz");
  PutText(row.data(), layout.fields[1], "pq");
  // "xyz" fills its field, and the next byte is already the 'p' of B. GetText therefore has to
  // stop at the field's width, or it would read on into the neighbour.
  EXPECT_EQ(std::string(row.data(), row.size()), "xyzpq");
  EXPECT_EQ(GetText(row.data(), layout.fields[0]), "xyz");
}

// `stored` is what must be read back after `text` is put into a field of `width` bytes.
struct Cut {
  const char* label;
  int width;
  std::string text;
  std::string stored;
};

class TextWidthRule : public ::testing::TestWithParam<Cut> {};

// With width 3 and the bytes 88 D2 83 7C, the third byte would be half of the second character, so
// only 88 D2 is kept and the third byte becomes NUL. A lead byte at the very end of a text has no
// partner and counts as one byte, so "a\x81" fits width 2 whole.
TEST_P(TextWidthRule, CutsWithoutSplittingCharacter) {
  const Cut& c = GetParam();
  // T lies between two one-byte fields and so starts at offset 1; P and Q are never written, and a
  // write outside T would change their filler.
  const RecordLayout layout = ParseOrFail("P[C1],T[C" + std::to_string(c.width) + "],Q[C1]");
  std::vector<char> row(static_cast<size_t>(layout.rowSize), '\x55');
  PutText(row.data(), layout.fields[1], c.text);
  EXPECT_EQ(GetText(row.data(), layout.fields[1]), c.stored);
  // The rest of the field is NUL and the neighbours are untouched.
  for (size_t i = 1 + c.stored.size(); i < static_cast<size_t>(1 + c.width); ++i) EXPECT_EQ(row[i], '\0') << i;
  EXPECT_EQ(row[0], '\x55');
  EXPECT_EQ(row.back(), '\x55');
}

// 堃 88 D2, 億 83 7C, and a lead byte at the end of a text.
INSTANTIATE_TEST_SUITE_P(
    FieldDefs, TextWidthRule,
    ::testing::Values(Cut{"FitsExactly", 4, "\x88\xD2\x83\x7C", "\x88\xD2\x83\x7C"},
                      Cut{"CutBeforeDoubleByte", 3, "\x88\xD2\x83\x7C", "\x88\xD2"},
                      Cut{"CutAfterAscii", 3, "ab\x88\xD2", "ab"},
                      Cut{"CutMixed", 4, "a\x88\xD2\x83\x7C", "a\x88\xD2"},
                      Cut{"OnlyDoubleByteTooWide", 1, "\x88\xD2", ""},
                      Cut{"AsciiCut", 2, "abcdef", "ab"},
                      Cut{"LoneLeadCountsOne", 2, "a\x81", "a\x81"},
                      Cut{"Shorter", 8, "\x8F\xAA", "\x8F\xAA"}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.label); });

}  // namespace
