// The channel asks for the password again when the back-end ends the
// session, logs in and sends the request again; in process and over TCP,
// after an idle time-out and after the operator was changed elsewhere.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/text/Gbk.h"
#include "server/Operators.h"

#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;

class ReloginTest : public ServerTest {
 protected:
  // The host's side: counts the questions, answers with `answers` in turn
  // (nothing left: gives up).
  void Prompt(CCustomFix& channel, std::vector<std::string> answers) {
    answers_ = std::move(answers);
    channel.SetPasswordPrompt([this](const std::string& reason, bool retry, std::string& password) {
      retries_.push_back(retry);
      reasons_.push_back(GbkToUtf8(reason));
      if (reasons_.size() > answers_.size()) return false;
      password = answers_[reasons_.size() - 1];
      return true;
    });
  }

  static std::string Branches(CCustomFix& channel) {
    channel.CreateHead(comm::kFnPermittedBranches);
    std::string branches;
    while (channel.More()) branches = channel.GetItem(comm::kTagBranches);
    return channel.GetCode() < 0 ? "<" + std::to_string(channel.GetCode()) + ">" : branches;
  }

  static long QueryRows(CCustomFix& channel) {
    channel.CreateHead(comm::kFnSqlQuery);
    channel.SetItem(comm::kTagDataArea, "CUSTOMER");
    channel.SetItem(comm::kTagStatement, "SELECT KHH FROM tKHXX");
    channel.SetAsyncAns(true);
    long packages = 0;
    while (channel.More()) ++packages;
    channel.SetAsyncAns(false);
    return channel.GetCode() < 0 ? channel.GetCode() : packages;
  }

  std::vector<std::string> answers_;
  std::vector<std::string> reasons_;
  std::vector<bool> retries_;
};

TEST_F(ReloginTest, AnIdleSessionAsksForThePasswordAndTheRequestGoesAgain) {
  EngineOptions options;
  options.idleSeconds = 1;
  OpenEngine(options);
  CCustomFix channel(std::make_unique<comm::InProcessTransport>(engine_, "host"));
  Prompt(channel, {"wrong", kOneBranchPassword});
  ASSERT_TRUE(channel.Login(kOneBranchOperator, kOneBranchPassword)) << channel.GetErrMsg();
  EXPECT_EQ(Branches(channel), "0101");
  EXPECT_TRUE(reasons_.empty());

  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(QueryRows(channel), 2);  // the structure and one package of rows
  ASSERT_EQ(reasons_.size(), 2u);    // the wrong password is asked for again
  EXPECT_NE(reasons_[0].find("请重新登录"), std::string::npos) << reasons_[0];
  EXPECT_EQ(reasons_[1], "操作员或密码错误");

  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(Branches(channel), "<" + std::to_string(comm::kCodeSessionExpired) + ">");  // given up
  EXPECT_EQ(reasons_.size(), 3u);
  EXPECT_EQ(retries_, (std::vector<bool>{false, true, false}));
}

TEST_F(ReloginTest, OverTcpAChangedOperatorAndAnIdleConnectionBothAskAgain) {
  EngineOptions options;
  options.idleSeconds = 1;
  OpenEngine(options);
  comm::ListenerOptions listening;
  listening.idleSeconds = 1;
  comm::TcpListener listener(engine_, {}, listening);
  std::string error;
  ASSERT_TRUE(listener.Start("127.0.0.1:0", error)) << error;
  CCustomFix channel(std::make_unique<comm::TcpTransport>("127.0.0.1", listener.Port()));
  Prompt(channel, {kOneBranchPassword, kOneBranchPassword});
  ASSERT_TRUE(channel.Login(kOneBranchOperator, kOneBranchPassword)) << channel.GetErrMsg();

  ASSERT_TRUE(SetOperator(path_, kOneBranchOperator, "", "0101,0102", error)) << error;
  EXPECT_EQ(Branches(channel), "0101,0102");  // the same connection, a new session
  EXPECT_EQ(reasons_.size(), 1u);

  std::this_thread::sleep_for(1500ms);  // the listener drops the idle connection
  EXPECT_EQ(Branches(channel), "0101,0102");
  EXPECT_EQ(reasons_.size(), 2u);
  listener.Stop();
}

}  // namespace
}  // namespace movara::server::testing
