// The fields of 203306 and 203307 against the widths of their columns
// (GBK bytes, as on the wire) and the bank code against the depository
// banks the back-end knows.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

namespace movara::server::testing {
namespace {

class FieldCheckTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    account_ = Scalar("SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) LIMIT 1");
    customer_ = Scalar("SELECT KHH FROM tZJZH WHERE ZJZH = '" + account_ + "'");
    correspondences_ = Scalar("SELECT count(*) FROM tCGZHDY");
  }

  // The request with one field replaced.
  comm::Request With(int32_t function, int32_t tag, const std::string& value) {
    comm::Request request = MakeRequest(function, {{comm::kTagFundAccount, account_},
                                                   {comm::kTagCustomer, customer_},
                                                   {comm::kTagBank, "GSYH"},
                                                   {comm::kTagBankAccount, "6222000011112222"},
                                                   {comm::kTagDepositoryAccount, "CG0001"}});
    for (comm::Field& field : request.fields) {
      if (field.tag == tag) field.text = Utf8ToGbk(value);
    }
    return request;
  }

  std::string account_, customer_, correspondences_;
};

TEST_F(FieldCheckTest, AFieldLongerThanItsColumnIsRefusedByName) {
  struct Case {
    int32_t tag;
    std::string value;
    const char* named;  // in the refusal
  };
  const Case cases[] = {
      {comm::kTagFundAccount, std::string(15, '1'), "716(资金帐号)"},
      {comm::kTagCustomer, std::string(13, '1'), "605(客户号)"},
      {comm::kTagBank, "NOPE!", "692(存管银行代码)"},
      {comm::kTagBankAccount, std::string(33, '6'), "693(银行帐号)"},
      {comm::kTagBankAccount, std::string(1 << 20, '6'), "693(银行帐号)"},
      {comm::kTagBankAccount, "工商银行工商银行工商银行工商银行行", "693(银行帐号)"},  // 17 characters, 34 GBK bytes
      {comm::kTagDepositoryAccount, std::string(33, 'C'), "1566(存管帐号)"},
  };
  auto session = LoggedIn();
  for (int32_t function : {comm::kFnRegister, comm::kFnUnregister}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(function) + " " + c.named + " " + std::to_string(c.value.size()));
      const Answer answer = Call(*session, With(function, c.tag, c.value));
      EXPECT_EQ(answer.end.code, kCodeFieldTooLong) << answer.Text();
      EXPECT_NE(answer.Text().find(c.named), std::string::npos) << answer.Text();
    }
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY"), correspondences_);
}

TEST_F(FieldCheckTest, FieldsAtTheirWidthPassAndOnlyKnownDepositoryBanksAreTaken) {
  auto session = LoggedIn();
  // 16 characters of two GBK bytes each fill the 32-byte column (48 bytes in UTF-8).
  const std::string wideAccount = "工商银行工商银行工商银行工商银行";
  const Answer registered = Call(*session, With(comm::kFnRegister, comm::kTagBankAccount, wideAccount));
  EXPECT_EQ(registered.end.code, 0) << registered.Text();
  EXPECT_EQ(Scalar("SELECT YHZH FROM tCGZHDY WHERE ZJZH = '" + account_ + "'"), wideAccount);

  for (int32_t function : {comm::kFnRegister, comm::kFnUnregister}) {
    for (const char* bank : {"NOPE", "JTYH", "gsyh"}) {
      SCOPED_TRACE(std::to_string(function) + " " + bank);
      const Answer answer = Call(*session, With(function, comm::kTagBank, bank));
      EXPECT_EQ(answer.end.code, kCodeUnknownBank) << answer.Text();
      EXPECT_NE(answer.Text().find(bank), std::string::npos) << answer.Text();
    }
  }
  // The bank is judged before the fund account, whichever account it is.
  for (int32_t function : {comm::kFnRegister, comm::kFnUnregister}) {
    comm::Request unknownBoth = With(function, comm::kTagBank, "NOPE");
    for (comm::Field& field : unknownBoth.fields) {
      if (field.tag == comm::kTagFundAccount) field.text = "999999999999";
    }
    SCOPED_TRACE(function);
    EXPECT_EQ(Call(*session, unknownBoth).end.code, kCodeUnknownBank);
  }
  const Answer removed = Call(*session, With(comm::kFnUnregister, comm::kTagBankAccount, wideAccount));
  EXPECT_EQ(removed.end.code, 0) << removed.Text();
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY"), correspondences_);
}

}  // namespace
}  // namespace movara::server::testing
