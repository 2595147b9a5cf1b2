#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "tests/platform/comm/ToyService.h"

#include <gtest/gtest.h>

namespace {

using namespace movara::comm;

class InProcessTransportTest : public ::testing::Test {
 protected:
  std::shared_ptr<toy::ToyService> service = std::make_shared<toy::ToyService>();
  InProcessTransport transport{service, "in-process"};
  Package package;
  Outcome end;
};

TEST_F(InProcessTransportTest, ProducesTheAnswerOnePackagePerReceive) {
  Outcome failure;
  ASSERT_TRUE(transport.Send(toy::MakeRequest(toy::kFnCount, 3, "r"), failure));
  EXPECT_EQ(service->Streams().at(0).produced, 0);
  for (int64_t i = 0; i < 3; ++i) {
    ASSERT_EQ(transport.Receive(package, end, 30), Received::Package);
    EXPECT_EQ(package.Find(toy::kTagIndex)->integer, i);
    EXPECT_EQ(service->Streams().at(0).produced, i + 1);
  }
  ASSERT_EQ(transport.Receive(package, end, 30), Received::End);
  EXPECT_EQ(end, (Outcome{0, "done"}));
  EXPECT_TRUE(service->Streams().at(0).destroyed);
  EXPECT_EQ(transport.Receive(package, end, 30), Received::End);
  EXPECT_EQ(end.code, kCodeNoRequest);
}

TEST_F(InProcessTransportTest, ANewSendAbandonsTheAnswerInOneSession) {
  Outcome failure;
  ASSERT_TRUE(transport.Send(toy::MakeRequest(toy::kFnCount, 1000, "first"), failure));
  ASSERT_EQ(transport.Receive(package, end, 30), Received::Package);
  ASSERT_TRUE(transport.Send(toy::MakeRequest(toy::kFnCount, 1, "second"), failure));
  const auto first = service->Streams().at(0);
  EXPECT_TRUE(first.destroyed);
  EXPECT_FALSE(first.finished);
  EXPECT_EQ(first.produced, 1);
  ASSERT_EQ(transport.Receive(package, end, 30), Received::Package);
  EXPECT_EQ(package.Find(toy::kTagLabel)->text, "second#0");
  EXPECT_EQ(service->Peers(), std::vector<std::string>{"in-process"});  // one session for both
}

TEST_F(InProcessTransportTest, AThrowingHandlerFailsTheRequestWithItsText) {
  Outcome failure;
  EXPECT_FALSE(transport.Send(toy::MakeRequest(toy::kFnThrow), failure));
  EXPECT_EQ(failure.code, kCodeBackendFault);
  EXPECT_NE(failure.message.find("handler exploded"), std::string::npos);
  EXPECT_TRUE(transport.Send(toy::MakeRequest(toy::kFnCount, 1), failure));  // the session lives on
}

TEST(InProcessChannel, LoginThenRequestsRunInTheLoggedInSession) {
  auto service = std::make_shared<toy::ToyService>();
  CCustomFix comm(std::make_unique<InProcessTransport>(service, "in-process"));
  ASSERT_TRUE(comm.Login("alice", "pw")) << comm.GetErrMsg();
  comm.CreateHead(toy::kFnWhoAmI);
  ASSERT_TRUE(comm.More());
  EXPECT_EQ(comm.GetItem(kTagOperator), "alice");
  EXPECT_FALSE(comm.More());
  EXPECT_EQ(comm.GetCode(), 0);
}

}  // namespace
