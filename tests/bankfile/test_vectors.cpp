// Byte-exact bank files: every vectors/<layout>/<case>.in is handed to its
// layout as a writer would hand it, the files are written through
// OutputFile, and each must equal <case>.expected (the Hundsun-interface
// funds file: <case>.funds.expected) byte for byte.

#include "TempFolder.h"
#include "VectorCase.h"

#include "bankfile/Boc.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/Ccb.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/Hundsun.h"
#include "bankfile/Icbc.h"
#include "bankfile/OutputFile.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace bankfile;

namespace {

const fs::path kVectors = fs::path(MOVARA_SOURCE_DIR) / "tests/bankfile/vectors";
// Each name here must also be a key of kWriters, whose at() throws on an unknown layout; the list
// drives both the search for cases and the check that each layout has some.
constexpr const char* kLayouts[] = {"boc", "ccb", "hundsun", "icbc"};

// Written files by the suffix of their expected file.
using Produced = std::map<std::string, std::string>;

// ASSERT_TRUE returns from the function it stands in and so needs a void one, which the writers
// are not. A failed commit ends only this helper; the writer goes on to read the file back.
void Commit(OutputFile& file) { ASSERT_TRUE(file.Commit()) << file.Failure().path << " " << file.Failure().reason; }

// Candidate row i and customer-details row i belong together.
Produced WriteIcbc(VectorCase& input, const TempFolder& folder) {
  const auto currency = IcbcCurrency(input.currency);
  EXPECT_TRUE(currency);
  // An empty currency has already failed the expectation above; value_or lets the writer carry on
  // without reading an empty optional.
  IcbcOutput output(input.candidates, input.customers, input.brokerCode, currency.value_or(""));
  for (int row = 0; row < input.candidates.GetCount(); ++row) {
    EXPECT_TRUE(output.Append(row, row, input.candidates.GetString(candidate::kBankAccount, row)));
  }
  // Sorting comes after the last Append and before the first Line, so the loop below counts rows
  // of output, no longer rows of candidates.
  EXPECT_TRUE(output.Sort());
  OutputFile file(folder.File("icbc.txt"));
  EXPECT_TRUE(file.Open());
  for (int row = 0; row < output.GetCount(); ++row) {
    const std::string line = output.Line(row);
    // The width is counted in bytes, on the line before WriteLine takes it; a Chinese character in
    // GBK counts as two.
    EXPECT_EQ(line.size(), kIcbcLineBytes) << "row " << row;
    file.WriteLine(line);
  }
  Commit(file);
  return {{"expected", ReadBytes(file.Path())}};
}

Produced WriteHundsun(VectorCase& input, const TempFolder& folder) {
  const auto currency = HundsunCurrency(input.currency);
  EXPECT_TRUE(currency);
  EXPECT_TRUE(PrepareNationalityTable(input.nationalities));
  const HundsunLines lines(input.candidates, input.customers, input.nationalities, input.brokerCode,
                           currency.value_or(""));
  OutputFile main(folder.File("hundsun.txt"));
  OutputFile funds(HundsunFundsPath(main.Path()));
  EXPECT_TRUE(main.Open() && funds.Open());
  for (int row = 0; row < input.candidates.GetCount(); ++row) {
    main.WriteLine(lines.MainLine(row, row));
    funds.WriteLine(lines.FundsLine(row, row));
  }
  FileFailure failure;
  EXPECT_TRUE(CommitTogether(main, funds, failure)) << failure.path << " " << failure.reason;
  // The funds path was derived from the main path by HundsunFundsPath, yet the file is read back
  // by its literal name, so a change in the derived name fails here too.
  return {{"expected", ReadBytes(main.Path())}, {"funds.expected", ReadBytes(folder.File("CGZJ.DAT"))}};
}

Produced WriteCcb(VectorCase& input, const TempFolder& folder) {
  EXPECT_TRUE(PrepareNationalityTable(input.nationalities));
  CcbStaging staging(input.candidates, input.customers, input.nationalities, CcbCurrency(input.currency));
  for (int row = 0; row < input.candidates.GetCount(); ++row) EXPECT_TRUE(staging.Append(row, row));
  OutputFile file(folder.File("ccb.txt"));
  EXPECT_TRUE(file.Open());
  file.WriteLine(staging.HeaderLine());
  for (int row = 0; row < staging.GetCount(); ++row) file.WriteLine(staging.DetailLine(row));
  Commit(file);
  return {{"expected", ReadBytes(file.Path())}};
}

Produced WriteBoc(VectorCase& input, const TempFolder& folder) {
  const auto currency = BocCurrency(input.currency);
  EXPECT_TRUE(currency);
  const BocLines lines(input.candidates, input.customers, currency.value_or(""));
  OutputFile file(folder.File("boc.txt"));
  EXPECT_TRUE(file.Open());
  for (int row = 0; row < input.candidates.GetCount(); ++row) file.WriteLine(lines.Line(row, row));
  Commit(file);
  return {{"expected", ReadBytes(file.Path())}};
}

const std::map<std::string, Produced (*)(VectorCase&, const TempFolder&)> kWriters = {
    {"boc", WriteBoc}, {"ccb", WriteCcb}, {"hundsun", WriteHundsun}, {"icbc", WriteIcbc}};

// The files of a case: vectors/<layout>/<case>.in and its expected files.
struct Vector {
  std::string layout;
  std::string name;
  fs::path Input() const { return kVectors / layout / (name + ".in"); }
  // The suffix may hold a dot of its own: layout hundsun, name basic and suffix funds.expected
  // give hundsun/basic.funds.expected under kVectors.
  fs::path Expected(const std::string& suffix) const { return kVectors / layout / (name + "." + suffix); }
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Vector; a
// failure then names the case instead of dumping the object's bytes.
void PrintTo(const Vector& vector, std::ostream* out) { *out << vector.layout << "/" << vector.name; }

std::vector<Vector> ListVectors() {
  std::vector<Vector> vectors;
  for (const char* layout : kLayouts) {
    std::error_code error;
    // With an error_code, a missing folder yields an empty range instead of an exception;
    // EveryLayoutHasItsCases then reports the layout with a count of 0.
    for (const auto& entry : fs::directory_iterator(kVectors / layout, error)) {
      if (entry.path().extension() == ".in") vectors.push_back({layout, entry.path().stem().string()});
    }
  }
  std::sort(vectors.begin(), vectors.end(),
            [](const Vector& a, const Vector& b) { return a.layout + "/" + a.name < b.layout + "/" + b.name; });
  return vectors;
}

// GBK bytes shown readably: as UTF-8 with the line ends spelt out.
std::string Readable(const std::string& gbk) {
  std::string text = movara::GbkToUtf8(gbk);
  // The replacement starts with a backslash, so resuming at the same pos cannot find the same
  // character again. A CR LF end becomes a visible \r with the line feed kept, so gtest still sees
  // separate lines.
  for (size_t pos = 0; (pos = text.find('\r', pos)) != std::string::npos;) text.replace(pos, 1, "\\r");
  return text;
}

class BankFileVector : public testing::TestWithParam<Vector> {};

TEST_P(BankFileVector, WritesTheExpectedBytes) {
  const Vector& vector = GetParam();
  VectorCase input;
  std::string error;
  ASSERT_TRUE(LoadVectorCase(vector.Input(), input, error)) << error;
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const Produced produced = kWriters.at(vector.layout)(input, folder);
  for (const auto& [suffix, bytes] : produced) {
    SCOPED_TRACE(vector.Expected(suffix).string());
    ASSERT_TRUE(fs::exists(vector.Expected(suffix)));
    const std::string expected = ReadBytes(vector.Expected(suffix));
    EXPECT_EQ(Readable(bytes), Readable(expected));
    // The readable text is compared first for a legible difference; this comparison of the raw
    // bytes is the one that settles it.
    EXPECT_EQ(bytes, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, BankFileVector, testing::ValuesIn(ListVectors()),
                         [](const testing::TestParamInfo<Vector>& info) {
                           // gtest accepts only letters, digits and underscores here, and each
                           // name once, so a case file called a-b.in would be refused.
                           return info.param.layout + "_" + info.param.name;
                         });

// Each layout has its worked example and its case of GBK text at widths.
TEST(BankFileVectors, EveryLayoutHasItsCases) {
  std::map<std::string, int> count;
  for (const Vector& vector : ListVectors()) ++count[vector.layout];
  for (const char* layout : kLayouts) EXPECT_GE(count[layout], 2) << layout;
}

}  // namespace
