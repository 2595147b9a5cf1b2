// The bank profiles: a bank is found by its exact code, and every row is
// whole, so that a bank added with one row can be exported and confirmed.

#include "bankfile/BankProfiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace bankfile;

namespace {

TEST(BankProfiles, AreFoundByTheirExactCode) {
  for (const BankProfile& bank : BankProfiles()) EXPECT_EQ(FindBankProfile(bank.code), &bank) << bank.code;
  for (const char* code : {"gsyh", "GSYH ", " GSYH", "GSY", "", "JTYH"}) EXPECT_EQ(FindBankProfile(code), nullptr) << code;
}

TEST(BankProfiles, EveryRowIsWhole) {
  std::set<std::string> codes;
  for (const BankProfile& bank : BankProfiles()) {
    SCOPED_TRACE(bank.code);
    EXPECT_TRUE(codes.insert(bank.code).second) << "listed twice";
    EXPECT_EQ(std::string(bank.code).size(), 4u);
    EXPECT_FALSE(std::string(bank.name).empty());
    // Only an export can register, and only an answer can be confirmed.
    EXPECT_TRUE(!bank.registersOnExport || bank.layout);
    EXPECT_TRUE(!bank.confirmation || bank.answer);
    EXPECT_TRUE(!bank.answer || *bank.answer->kind);
    if (!bank.layout) continue;
    const ExportLayout& layout = *bank.layout;
    ASSERT_NE(layout.fileKinds[0], nullptr);
    const std::vector<std::string> paths = layout.Paths("/out/BANK.DAT");
    ASSERT_EQ(paths.size(), layout.FileCount()) << "a path for every file";
    EXPECT_EQ(paths[0], "/out/BANK.DAT");
    ASSERT_NE(layout.currency, nullptr);
    EXPECT_TRUE(layout.currency("RMB")) << "every layout takes RMB";
    EXPECT_NE(layout.customerColumns, nullptr);
    EXPECT_NE(layout.success, nullptr);
    ASSERT_NE(layout.start, nullptr);
    EXPECT_NE(layout.start(), nullptr);
  }
}

}  // namespace
