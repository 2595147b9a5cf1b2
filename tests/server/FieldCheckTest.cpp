// The fields of 203306 and 203307 against the widths of their columns
// (GBK bytes, as on the wire) and the bank code against the depository
// banks the back-end knows; the text fields of every request against
// bytes that are no clean GBK text.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

namespace movara::server::testing {
namespace {

// Sends registrations and deletions that are sound except for one field and checks the refusal
// code, the wording and the stored rows. SetUp picks a fund account that has no correspondence yet
// and notes how many correspondences exist. With builds a request around that account, and the
// tests pass it to Call on a logged-in session. Each test ends up comparing tCGZHDY with its
// earlier state, so a registration made along the way has to be deleted again before the
// comparison.
class FieldCheckTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The inner IS NOT NULL matters: a single NULL in the list would make NOT IN true for no row,
    // and no account would be found. An account without a correspondence is needed because a later
    // test registers it and expects code 0.
    account_ = Scalar("SELECT ZJZH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) LIMIT 1");
    customer_ = Scalar("SELECT KHH FROM tZJZH WHERE ZJZH = '" + account_ + "'");
    correspondences_ = Scalar("SELECT count(*) FROM tCGZHDY");
  }

  // The request with one field replaced.
  comm::Request With(int32_t function, int32_t tag, const std::string& value) {
    // Every field starts out acceptable, so a refusal can be put down to the one replaced. A tag
    // that matches no field, such as 0, leaves the request as it is.
    comm::Request request = MakeRequest(function, {{comm::kTagFundAccount, account_},
                                                   {comm::kTagCustomer, customer_},
                                                   {comm::kTagBank, "GSYH"},
                                                   {comm::kTagBankAccount, "6222000011112222"},
                                                   {comm::kTagDepositoryAccount, "CG0001"}});
    for (comm::Field& field : request.fields) {
      // Values are written in UTF-8 and converted here, so widths are tested on the GBK bytes.
      // Text that must stay malformed cannot come this way and is put into the field directly.
      if (field.tag == tag) field.text = Utf8ToGbk(value);
    }
    return request;
  }

  // The count is kept as the text Scalar returns and is compared as text.
  std::string account_, customer_, correspondences_;
};

TEST_F(FieldCheckTest, AFieldLongerThanItsColumnIsRefusedByName) {
  struct Case {
    int32_t tag;
    std::string value;
    const char* named;  // in the refusal
  };
  // Lengths lie just past what is accepted where the limit is tested closely: "NOPE!" has 5 bytes,
  // while the 4 of "NOPE" pass the width check in the next test and fail only as an unknown bank.
  // The value of 1 << 20 is 1,048,576 bytes, which must get the same ordinary refusal as 33.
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
      // The size tells apart the cases that share a name without printing a megabyte of digits. It
      // counts UTF-8 bytes, so the 17 characters show as 51, not 34.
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
  // Reading the value back shows that it was stored whole, neither cut at 32 bytes nor garbled by
  // the conversion from GBK.
  EXPECT_EQ(Scalar("SELECT YHZH FROM tCGZHDY WHERE ZJZH = '" + account_ + "'"), wideAccount);

  for (int32_t function : {comm::kFnRegister, comm::kFnUnregister}) {
    // All three fit the column, so the width check cannot be what refuses them. "gsyh" differs
    // from the accepted "GSYH" only in case, which pins the comparison as case-sensitive.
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
  // Deletes the registration made at the start of this test; without it the count below would be
  // one too high.
  const Answer removed = Call(*session, With(comm::kFnUnregister, comm::kTagBankAccount, wideAccount));
  EXPECT_EQ(removed.end.code, 0) << removed.Text();
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY"), correspondences_);
}

TEST_F(FieldCheckTest, AMalformedTextFieldOfAnyRequestIsRefusedByNameAndNothingIsStored) {
  struct Bytes {
    const char* what;
    std::string text;
    const char* told;  // in the refusal
  };
  // Positions count bytes from 1: after the four digits of "6222" the bad byte is the 5th, and
  // after the two bytes of 堃 it is the 3rd. The literals are split after an escape because digits
  // that follow would be read as part of it, and the explicit length 9 keeps the text from ending
  // at the NUL.
  const Bytes malformed[] = {
      {"a NUL byte", std::string("6222\0" "0001", 9), "第5字节是NUL字节"},
      {"a control character", "6222\x01" "0001", "第5字节是控制字符0x01"},
      {"a tab", "6222\t0001", "第5字节是控制字符0x09"},
      {"a line end", "6222\n", "第5字节是控制字符0x0A"},
      {"a delete", "6222\x7F", "第5字节是控制字符0x7F"},
      {"a lone lead byte", "6222\x88", "第5字节起不是有效的GBK字符(0x88)"},
      {"a lead byte before a digit", "6222\x81" "1", "第5字节起不是有效的GBK字符(0x81)"},
      {"a code without a character", "\x88\xD2\xD7\xFA", "第3字节起不是有效的GBK字符(0xD7)"},  // 堃, then none
  };
  const auto gbk = [](const char* utf8) { return Utf8ToGbk(utf8); };
  // Tag 0 belongs to no field, so these are the unaltered requests, and the loop below spoils one
  // field at a time.
  const comm::Request registration = With(comm::kFnRegister, 0, "");
  const comm::Request deletion = With(comm::kFnUnregister, 0, "");
  struct Target {
    const char* what;
    comm::Request request;
    int32_t tag;
  };
  const Target targets[] = {
      {"203306", registration, comm::kTagFundAccount},
      {"203306", registration, comm::kTagCustomer},
      {"203306", registration, comm::kTagBank},
      {"203306", registration, comm::kTagBankAccount},
      {"203306", registration, comm::kTagDepositoryAccount},
      {"203307", deletion, comm::kTagCustomer},
      {"203307", deletion, comm::kTagBankAccount},
      {"303106", MakeRequest(comm::kFnDepositoryBank, {{comm::kTagFundAccount, account_}}), comm::kTagFundAccount},
      {"the account check", MakeRequest(comm::kFnAccountCheck, {{comm::kTagFundAccount, account_}}),
       comm::kTagFundAccount},
      {"the dictionary", MakeRequest(comm::kFnDictionary, {{comm::kTagTableName, "tBZ"}}), comm::kTagTableName},
      {"400001's area", MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"}, {comm::kTagStatement, "x"}}),
       comm::kTagDataArea},
      {"the login", MakeRequest(comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator},
                                                 {comm::kTagPassword, kAllBranchesPassword}}),
       comm::kTagOperator},
  };
  auto session = LoggedIn();
  // Whole rows in a fixed order are compared, so a changed row would show even if the count stayed
  // the same.
  const auto before = Table("SELECT * FROM tCGZHDY ORDER BY ZJZH");
  for (const Target& target : targets) {
    for (const Bytes& bytes : malformed) {
      SCOPED_TRACE(std::string(target.what) + " " + std::to_string(target.tag) + " " + bytes.what);
      // A copy, since the same target is used again for each kind of malformed text.
      comm::Request request = target.request;
      bool replaced = false;
      for (comm::Field& field : request.fields) {
        if (field.tag != target.tag) continue;
        field.text = bytes.text;
        replaced = true;
      }
      // Without this, a target whose tag is not in its request would go out well-formed and test
      // nothing.
      ASSERT_TRUE(replaced);
      const Answer answer = Call(*session, request);
      EXPECT_EQ(answer.end.code, kCodeFieldMalformed) << answer.Text();
      EXPECT_TRUE(answer.packages.empty());
      // The field named as the width refusals name it, then what is wrong.
      const std::string named = "字段" + std::to_string(target.tag) + "(";
      // rfind with position 0 can match only at the start, so the text must begin with the field,
      // for example 字段716( for the fund account.
      EXPECT_EQ(answer.Text().rfind(named, 0), 0u) << answer.Text();
      EXPECT_NE(answer.Text().find(bytes.told), std::string::npos) << answer.Text();
    }
  }
  EXPECT_EQ(Table("SELECT * FROM tCGZHDY ORDER BY ZJZH"), before);
  // The session lives on: the refused login ended nothing.
  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnDepositoryBank, {{comm::kTagFundAccount, account_}})).end.code, 0);

  // A statement may hold tabs and line ends, but no other control; the
  // password is never looked at.
  comm::Request statement = MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, "ACCOUNT"}});
  // The line end after the trailing SQL comment closes it, and the two characters in it show that
  // GBK text passes in a statement too.
  statement.AddText(comm::kTagStatement, gbk("SELECT\tZJZH\r\nFROM tZJZH -- 帐号\n"));
  Rows rows;
  EXPECT_TRUE(ParseRows(Call(*session, statement), rows));
  // Relies on the statement being the last field added. The control character sits inside a quoted
  // SQL literal and is refused all the same.
  statement.fields.back().text = gbk("SELECT ZJZH FROM tZJZH WHERE ZJZH = '\x1B'");
  EXPECT_EQ(Call(*session, statement).end.code, kCodeFieldMalformed);
  // A separate session, so that the failed login does not touch the one already logged in.
  auto fresh = NewSession();
  comm::Request login = MakeRequest(comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator}});
  // The length 4 keeps the NUL and the lone lead byte in the password. Either would make another
  // field malformed, so getting the login's own refusal instead shows that the text check passed
  // the password by.
  login.AddText(comm::kTagPassword, std::string("pw\0\x81", 4));
  EXPECT_EQ(Call(*fresh, login).end.code, kCodeLoginRefused);
}

}  // namespace
}  // namespace movara::server::testing
