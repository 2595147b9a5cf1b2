/*
 * Checks how the panel's channel turns scripted answers into packages, codes and messages. Each
 * test queues an answer on a replay transport, builds a request with CreateHead and SetItem, and
 * calls More until it returns false. The outcome is then read with GetCode and GetErrMsg. Ordinary
 * mode takes in the whole answer at the first More, while async mode takes one package per call,
 * so several tests run the same script in both. The transport also records what was sent and how
 * long each receive could wait.
 */
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "tests/support/ReplayTransport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace movara::comm;
using movara::test::ReplayTransport;

// A sample answer row: tag 11 holds its number as an integer, tag 12 its label as text. ReadLabels
// relies on tag 12.
Package Row(int64_t index, const std::string& label) {
  Package p;
  p.AddInteger(11, index);
  p.AddText(12, label);
  return p;
}

// A channel over a replay transport that the test keeps a hand on; it also
// shows the request the channel still holds.
class ChannelTest : public ::testing::Test {
 protected:
  // Inherits the constructors and opens the protected request for reading, which the login test
  // needs to look for a password left behind.
  struct Channel : CCustomFix {
    using CCustomFix::CCustomFix;
    const Request& HeldRequest() const { return m_request; }
  };

  ChannelTest() {
    auto transport = std::make_unique<ReplayTransport>();
    // The plain pointer is taken before the transport is moved into the channel, which owns it
    // from then on. It stays valid as long as comm lives.
    replay = transport.get();
    comm = std::make_unique<Channel>(std::move(transport));
  }

  // Reads the rest of the answer; the labels (tag 12) of its packages.
  std::vector<std::string> ReadLabels() {
    // Reading starts with the next package, so one already fetched by an earlier More is not among
    // the labels.
    std::vector<std::string> labels;
    while (comm->More()) labels.push_back(comm->GetItem(12));
    return labels;
  }

  ReplayTransport* replay;
  std::unique_ptr<Channel> comm;
};

TEST_F(ChannelTest, OrdinaryModeReadsTheWholeAnswerOnTheFirstMore) {
  replay->Answer().Package(Row(0, "a")).Package(Row(1, "b")).Package(Row(2, "c")).End(3, "three rows");
  comm->CreateHead(kFnAccountCheck);
  ASSERT_TRUE(comm->More());
  // Nothing is left unread after one More, although two packages have yet to be handed out.
  EXPECT_EQ(replay->Unread(), 0u);
  EXPECT_EQ(comm->GetItem(12), "a");
  EXPECT_EQ(ReadLabels(), (std::vector<std::string>{"b", "c"}));
  // A positive end code is no failure: the rows were delivered and the 3 can still be read.
  EXPECT_EQ(comm->GetCode(), 3);
  EXPECT_EQ(comm->GetErrMsg(), "three rows");
}

TEST_F(ChannelTest, AsyncModeReceivesOnePackagePerMore) {
  replay->Answer().Package(Row(0, "a")).Package(Row(1, "b")).Package(Row(2, "c")).End(0);
  comm->CreateHead(kFnSqlQuery);
  // The mode may be set after CreateHead, as here, or before it, as in the next test. Nothing is
  // received before the first More.
  comm->SetAsyncAns(true);
  ASSERT_TRUE(comm->More());
  // Unread counts packages without the end: of the three scripted, two remain after the first More
  // and one after the second.
  EXPECT_EQ(replay->Unread(), 2u);
  EXPECT_EQ(comm->GetLong(11), 0);
  ASSERT_TRUE(comm->More());
  EXPECT_EQ(replay->Unread(), 1u);
  EXPECT_EQ(comm->GetItem(12), "b");
  EXPECT_EQ(ReadLabels(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(comm->GetCode(), 0);
}

TEST_F(ChannelTest, AFailedAnswerGivesNoRowsInOrdinaryModeAndTheRowsBeforeItInAsyncMode) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "ordinary");
    replay->Answer().Package(Row(0, "a")).Package(Row(1, "b")).End(-17, "table missing");
    comm->SetAsyncAns(async);
    comm->CreateHead(kFnSqlQuery);
    // Ordinary mode has seen the code -17 before it hands out anything and withholds both rows. In
    // async mode the rows are already with the caller when the end arrives, so callers there must
    // check the code afterwards and discard what they took.
    const std::vector<std::string> expected = async ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{};
    EXPECT_EQ(ReadLabels(), expected);
    EXPECT_EQ(comm->GetCode(), -17);
    EXPECT_EQ(comm->GetErrMsg(), "table missing");
    EXPECT_EQ(comm->GetItem(12), "");  // nothing current after the end
  }
}

TEST_F(ChannelTest, TransportFailuresEndTheRequestWithTheirOutcome) {
  struct Case {
    // Each case carries a lambda without captures, which converts to a plain function pointer, to
    // put its failure into the script.
    const char* name;
    void (*script)(ReplayTransport::Script&);
    int32_t code;
  } cases[] = {
      {"time-out", [](ReplayTransport::Script& s) { s.Package(Row(0, "a")).Timeout(); }, kCodeTimeout},
      {"disconnect", [](ReplayTransport::Script& s) { s.Disconnect(); }, kCodeDisconnected},
      {"refused send", [](ReplayTransport::Script& s) { s.RefuseSend(kCodeVersion, "protocol 7"); }, kCodeVersion},
  };
  for (bool async : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " ordinary"));
      c.script(replay->Answer());
      comm->SetAsyncAns(async);
      comm->CreateHead(kFnSqlQuery);
      // The labels are ignored because the row before the time-out may or may not be delivered,
      // depending on the mode.
      ReadLabels();
      EXPECT_EQ(comm->GetCode(), c.code);
      // The scripts for the time-out and the disconnect give no text, so the channel must supply
      // one of its own.
      EXPECT_FALSE(comm->GetErrMsg().empty());
    }
  }
}

TEST_F(ChannelTest, MoreAfterTheEndKeepsReturningFalseAndTheOutcome) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "ordinary");
    replay->Answer().Package(Row(0, "a")).End(-3, "late failure");
    comm->SetAsyncAns(async);
    comm->CreateHead(kFnSqlQuery);
    EXPECT_EQ(ReadLabels().size(), async ? 1u : 0u);
    // Counts the receives up to the end of the answer. An extra receive after it would wait for a
    // package that never comes.
    const size_t receives = replay->ReceiveTimeouts().size();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(comm->More());
    EXPECT_EQ(replay->ReceiveTimeouts().size(), receives);  // the transport is not asked again
    EXPECT_EQ(comm->GetCode(), -3);
    EXPECT_EQ(comm->GetItem(12), "");
  }
  // One request for each mode: the repeated calls of More did not send anything again.
  EXPECT_EQ(replay->Sent().size(), 2u);
}

TEST_F(ChannelTest, MoreWithoutARequestFails) {
  EXPECT_FALSE(comm->More());
  // Without CreateHead the channel reports a code of its own and leaves the transport alone.
  EXPECT_EQ(comm->GetCode(), kCodeNoRequest);
  EXPECT_FALSE(comm->GetErrMsg().empty());
  EXPECT_TRUE(replay->Sent().empty());
}

TEST_F(ChannelTest, CreateHeadReplacesTheRequestAndDropsTheOldAnswer) {
  replay->Answer().Package(Row(0, "old-a")).Package(Row(1, "old-b")).End(-1, "old failure");
  replay->Answer().Package(Row(0, "new")).End(0);
  comm->CreateHead(kFnDepositoryBank);
  comm->SetItem(kTagFundAccount, "0001");
  comm->SetAsyncAns(true);
  // The first answer is left half read on purpose, with one package and a failing end outstanding.
  // Neither may show up in the second request.
  ASSERT_TRUE(comm->More());
  comm->SetAsyncAns(false);

  comm->CreateHead(kFnPermittedBranches);
  EXPECT_EQ(comm->GetItem(12), "");  // the old current package is gone
  EXPECT_EQ(comm->GetCode(), 0);
  // The label old-b would appear here if the rest of the first answer were still being read.
  EXPECT_EQ(ReadLabels(), (std::vector<std::string>{"new"}));
  ASSERT_EQ(replay->Sent().size(), 2u);
  EXPECT_EQ(replay->Sent()[1].function, kFnPermittedBranches);
  EXPECT_TRUE(replay->Sent()[1].fields.empty());  // no field of the first request
}

TEST_F(ChannelTest, SetItemAddsFieldsInOrder) {
  replay->Answer().End(0);
  comm->CreateHead(kFnRegister);
  comm->SetItem(kTagFundAccount, "1001", true);
  // The literal is split because \07 would be read as a single octal escape. The length 3 is given
  // so that the text does not end at the NUL.
  comm->SetItem(kTagCustomer, std::string("C\0" "7", 3));  // all bytes, a NUL included
  comm->SetItem(kTagNoBankAccount, 4);
  // The value does not fit into 32 bits, so a channel that narrowed it would fail the comparison.
  comm->SetItem(kTagBank, 12345678901L);
  // The cast picks the overload for C strings; a null pointer is sent as an empty text and the
  // field is not left out.
  comm->SetItem(kTagBankAccount, static_cast<const char*>(nullptr));
  EXPECT_FALSE(comm->More());
  Request expected;
  expected.function = kFnRegister;
  expected.AddText(kTagFundAccount, "1001");
  expected.AddText(kTagCustomer, std::string("C\0" "7", 3));
  expected.AddInteger(kTagNoBankAccount, 4);
  expected.AddInteger(kTagBank, 12345678901L);
  expected.AddText(kTagBankAccount, "");
  ASSERT_EQ(replay->Sent().size(), 1u);
  // Comparing whole requests covers the order and the type of the fields as well as their values.
  EXPECT_EQ(replay->Sent()[0], expected);
}

TEST_F(ChannelTest, FieldsReadAsTextIntegerAndBytes) {
  // The length is passed because the bytes contain a NUL, at which a C string would end.
  const std::string bytes("\x83\x7C\0\x88\xD2", 5);  // GBK with "|" as a second byte and a NUL
  Package p;
  p.AddText(1, bytes);
  p.AddText(2, "123");
  p.AddText(3, "-42x");
  p.AddText(4, "abc");
  p.AddInteger(5, -9000000000LL);
  replay->Answer().Package(p).End(0);
  comm->CreateHead(kFnSqlQuery);
  ASSERT_TRUE(comm->More());

  struct Case {
    int tag;
    const char* text;
    long number;
  } cases[] = {{2, "123", 123}, {3, "-42x", -42}, {4, "abc", 0}, {5, "-9000000000", -9000000000L}, {99, "", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(comm->GetItem(c.tag), c.text) << c.tag;
    EXPECT_EQ(comm->GetLong(c.tag), c.number) << c.tag;
  }
  int length = -1;
  const char* buffer = comm->GetItemBuf(1, length);
  ASSERT_EQ(length, 5);
  EXPECT_EQ(std::string(buffer, 5), bytes);
  EXPECT_EQ(comm->GetItem(1), bytes);
  for (int noBytes : {5, 99}) {  // an integer field, a missing field
    // The length is set to -1 first, so that the 0 below must have been written by the call.
    length = -1;
    EXPECT_EQ(comm->GetItemBuf(noBytes, length), nullptr);
    EXPECT_EQ(length, 0);
  }
  // Tag 2 holds "123" in the current package, yet asking with an explicit index of 0 finds
  // nothing.
  EXPECT_EQ(comm->GetItem(2, 0), "");  // only the current package is addressable
  EXPECT_EQ(comm->GetLong(2, 0), 0);
}

TEST_F(ChannelTest, EveryPackageIsAwaitedWithTheChannelTimeOut) {
  replay->Answer().Package(Row(0, "a")).Package(Row(1, "b")).End(0);
  replay->Answer().Package(Row(0, "a")).End(0);
  EXPECT_EQ(comm->GetTimeOut(), 30);
  comm->SetTimeOut(100);
  comm->CreateHead(kFnSqlQuery);
  comm->SetAsyncAns(true);
  ReadLabels();
  comm->SetTimeOut(7);
  comm->SetAsyncAns(false);
  comm->CreateHead(kFnSqlQuery);
  ReadLabels();
  // The end of an answer is awaited like a package. The first answer takes three receives at 100,
  // the second two at 7, so a changed time-out applies to the next request.
  EXPECT_EQ(replay->ReceiveTimeouts(), (std::vector<int>{100, 100, 100, 7, 7}));
}

TEST_F(ChannelTest, LoginHandsTheTokenToTheTransportAndKeepsNoPassword) {
  Package answer;
  answer.AddText(kTagSessionToken, "token-9");
  replay->Answer().Package(answer).End(0);
  // Async mode is switched on beforehand to show that Login reads its answer in ordinary mode and
  // then puts the caller's setting back.
  comm->SetAsyncAns(true);
  ASSERT_TRUE(comm->Login("op1", "s3cret-pass"));
  EXPECT_EQ(replay->SessionToken(), "token-9");
  EXPECT_TRUE(comm->GetAsyncAns());  // the caller's mode is back
  EXPECT_EQ(replay->Unread(), 0u);   // read in ordinary mode
  ASSERT_EQ(replay->Sent().size(), 1u);
  const Request& sent = replay->Sent()[0];
  EXPECT_EQ(sent.function, kFnLogin);
  ASSERT_NE(sent.Find(kTagOperator), nullptr);
  EXPECT_EQ(sent.Find(kTagOperator)->text, "op1");
  ASSERT_NE(sent.Find(kTagPassword), nullptr);
  EXPECT_EQ(sent.Find(kTagPassword)->text, "s3cret-pass");
  // The transport's copy of the request does contain the password, as checked above. The request
  // still held by the channel must not.
  for (const Field& field : comm->HeldRequest().fields) EXPECT_EQ(field.text.find("s3cret"), std::string::npos);
}

TEST_F(ChannelTest, LoginFailsOnARefusalAndOnAnAnswerWithoutToken) {
  replay->Answer().End(-101, "wrong password");
  EXPECT_FALSE(comm->Login("op1", "bad"));
  EXPECT_EQ(comm->GetCode(), -101);
  EXPECT_EQ(comm->GetErrMsg(), "wrong password");

  // An end code of 0 is not enough: without a token there is no session, so the login fails with a
  // code of its own and the transport's token stays empty.
  replay->Answer().Package(Row(0, "no token here")).End(0);
  EXPECT_FALSE(comm->Login("op1", "good"));
  EXPECT_EQ(comm->GetCode(), kCodeMalformed);
  EXPECT_EQ(replay->SessionToken(), "");
}

TEST(ChannelWithoutTransport, MoreFailsWithAReason) {
  CCustomFix comm(nullptr);
  // A request can be built without a transport; the failure comes with More, under the same code
  // as a lost connection.
  comm.CreateHead(kFnLogin);
  EXPECT_FALSE(comm.More());
  EXPECT_EQ(comm.GetCode(), kCodeDisconnected);
  EXPECT_FALSE(comm.GetErrMsg().empty());
}

}  // namespace
