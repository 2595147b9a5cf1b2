// The end of sessions: a logout, a new login, a change of the operator made
// by another process, the idle time-out; a token that is void from then
// on, kept only hashed in the database.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/Operators.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace movara::server::testing {
namespace {

using namespace std::chrono_literals;

// Hands the session out through a reference, so that a test can close it with reset() before it
// tries to resume the token.
class SessionLifeTest : public ServerTest {
 protected:
  // Logs in on a new session; its token.
  std::string LogIn(std::unique_ptr<comm::ServiceSession>& session, const char* operatorId = kOneBranchOperator,
                    const char* password = kOneBranchPassword) {
    session = NewSession();
    const Answer login = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, operatorId},
                                                                     {comm::kTagPassword, password}}));
    EXPECT_EQ(login.end.code, 0) << login.Text();
    // EXPECT_EQ does not stop the test, so a refused login without packages must not be indexed.
    return login.packages.empty() ? std::string() : FieldText(login.packages[0], comm::kTagSessionToken);
  }

  // A cheap probe of whether the session is still logged in: the code is 0 even for an operator
  // without branches.
  int32_t Branches(comm::ServiceSession& session) {
    return Call(session, MakeRequest(comm::kFnPermittedBranches, {})).end.code;
  }
};

// The cases share one database and run in order, each starting from what the one before left. An
// empty password keeps the old one, as the later logins show. The password case stores the same
// text again, so that the next login still works, and removal comes last because nobody could log
// in after it.
TEST_F(SessionLifeTest, ChangesMadeElsewhereEndTheOperatorsSessions) {
  std::string error;
  struct Case {
    const char* what;
    std::function<bool()> change;
    bool ends;
  } cases[] = {
      {"the same branches again", [&] { return SetOperator(path_, kOneBranchOperator, "", "0101", error); }, false},
      {"another operator changed", [&] { return SetOperator(path_, kNoBranchOperator, "new", "", error); }, false},
      {"other branches", [&] { return SetOperator(path_, kOneBranchOperator, "", "0101,0102", error); }, true},
      {"a new password", [&] { return SetOperator(path_, kOneBranchOperator, kOneBranchPassword, "0101", error); },
       true},
      {"the operator removed", [&] { return RemoveOperator(path_, kOneBranchOperator, error); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<comm::ServiceSession> session;
    const std::string token = LogIn(session);
    // Shows that the session was alive, so that a later expiry can only come from the change.
    ASSERT_EQ(Branches(*session), 0);
    ASSERT_TRUE(c.change()) << error;
    const Answer answer = Call(*session, MakeRequest(comm::kFnPermittedBranches, {}));
    if (!c.ends) {
      EXPECT_EQ(answer.end.code, 0);
      continue;
    }
    // The first request after the change learns of the expiry, with a text asking for a new login;
    // the next one finds the session simply not logged in.
    EXPECT_EQ(answer.end.code, comm::kCodeSessionExpired);
    EXPECT_NE(answer.Text().find("请重新登录"), std::string::npos) << answer.Text();
    EXPECT_TRUE(answer.packages.empty());
    EXPECT_EQ(Branches(*session), kCodeNotLoggedIn);  // the session is logged out
    // An open connection also makes a resume fail, so it is closed first; the refusal then speaks
    // of the token itself.
    session.reset();
    EXPECT_FALSE(engine_->ResumeSession(token, "later"));
  }
}

// Follows three tokens: the first is voided by a logout, the second by another login on the same
// session, and the third stays good.
TEST_F(SessionLifeTest, ALogoutOrANewLoginVoidsTheToken) {
  std::unique_ptr<comm::ServiceSession> session;
  const std::string first = LogIn(session);
  EXPECT_EQ(Call(*session, MakeRequest(comm::kFnLogout, {})).end.code, 0);
  EXPECT_EQ(Branches(*session), kCodeNotLoggedIn);
  session.reset();
  EXPECT_FALSE(engine_->ResumeSession(first, "after the logout"));

  const std::string second = LogIn(session);
  const Answer again = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, kAllBranchesOperator},
                                                                   {comm::kTagPassword, kAllBranchesPassword}}));
  ASSERT_EQ(again.end.code, 0);
  const std::string third = FieldText(again.packages.at(0), comm::kTagSessionToken);
  session.reset();
  EXPECT_FALSE(engine_->ResumeSession(second, "the earlier login"));
  auto resumed = engine_->ResumeSession(third, "the later login");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(Branches(*resumed), 0);
  // Only the third login's row is left: voided tokens are removed from the table, and resuming
  // adds no row.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCZYHH"), "1");
}

TEST_F(SessionLifeTest, AnIdleSessionEndsAndAnActiveOneLives) {
  EngineOptions options;
  options.idleSeconds = 1;
  // Opened before any login, so that both sessions fall under the one-second limit.
  OpenEngine(options);
  std::unique_ptr<comm::ServiceSession> active, idle;
  LogIn(active);
  const std::string token = LogIn(idle, kAllBranchesOperator, kAllBranchesPassword);
  // Five rounds of 400 ms make about 2 s, twice the limit, while the active session never pauses
  // for a full second between requests. It lives only if each request restarts its idle time. The
  // other session has been silent for the whole loop.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Branches(*active), 0) << i;
  }
  EXPECT_EQ(Branches(*idle), comm::kCodeSessionExpired);
  idle.reset();
  EXPECT_FALSE(engine_->ResumeSession(token, "too late"));
}

TEST_F(SessionLifeTest, TheDatabaseHoldsNoTokenInTheClear) {
  std::unique_ptr<comm::ServiceSession> session;
  const std::string token = LogIn(session);
  ASSERT_EQ(token.size(), 64u);
  const auto rows = Table("SELECT LPHASH, CZY FROM tCZYHH");
  ASSERT_EQ(rows.size(), 1u);
  // Token and stored hash have the same length, so the inequality below is what tells them apart.
  EXPECT_EQ(rows[0][0].size(), 64u);
  EXPECT_NE(rows[0][0], token);
  EXPECT_EQ(rows[0][1], kOneBranchOperator);
  // Searches the raw bytes too, since a query would not show text left in freed pages or in
  // SQLite's write-ahead log, the "-wal" file. A file that does not exist reads as empty.
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream file(path_ + suffix, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find(token), std::string::npos) << suffix;
  }
}

}  // namespace
}  // namespace movara::server::testing
