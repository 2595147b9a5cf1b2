// A fund account outside the operator's branches is answered exactly as
// one that does not exist, by every request on one fund account, whatever
// the back-end holds of it: the same request, sent while the account has a
// correspondence at the bank named, a deletion recorded there, nothing
// there, and once it is gone, gets the same code and the same bytes of
// text, which name no branch.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

namespace movara::server::testing {
namespace {

TEST_F(ServerTest, AForeignFundAccountIsAnsweredExactlyAsAMissingOne) {
  // Branch 0202; the operator may work on 0101 only.
  const std::string account = "770099990011";  // its number names no branch
  const std::string customer = "999000000011";
  const std::string bankAccount = "6222000000000011";
  Exec("INSERT INTO tZJZH VALUES ('" + account + "', '" + customer + "', '韩梅', '0202', 'RMB', 11, 0);"
       "INSERT INTO tYZZZDY (KHH, ZJZH, BZ, YHDM, YHZH) VALUES ('" + customer + "', '" + account + "', 'RMB', 'GSYH', '" +
       bankAccount + "')");
  const std::string where = " WHERE ZJZH = '" + account + "'";
  struct State {
    const char* what;
    std::string change;  // from the state before
  };
  const State states[] = {
      {"a correspondence at the bank named",
       "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES ('" + account + "', '" + customer +
           "', 'RMB', 'GSYH', '" + bankAccount + "', 'CG0011', 20240101, 'init')"},
      {"its deletion there recorded", "DELETE FROM tCGZHDY" + where +
                                          "; INSERT INTO tCGZHDYSC (ZJZH, YHDM, KHH, YHZH, SCRQ, CZY) VALUES ('" +
                                          account + "', 'GSYH', '" + customer + "', '" + bankAccount +
                                          "', 20240102, 'init')"},
      {"nothing at the bank", "DELETE FROM tCGZHDYSC" + where},
      {"missing", "DELETE FROM tYZZZDY" + where + "; DELETE FROM tZJZH" + where},
  };
  struct Request {
    const char* what;
    comm::Request request;
    int32_t code;
  };
  const Request requests[] = {
      {"303106", MakeRequest(comm::kFnDepositoryBank, {{716, account}}), kCodeUnknownFundAccount},
      {"the account check", MakeRequest(comm::kFnAccountCheck, {{716, account}}), kCodeUnknownFundAccount},
      {"203306 at its bank", MakeRequest(comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, bankAccount}}),
       kCodeUnknownFundAccount},
      {"203306 at another bank",
       MakeRequest(comm::kFnRegister, {{716, account}, {605, customer}, {692, "JSYH"}, {693, bankAccount}}),
       kCodeUnknownFundAccount},
      {"203306 confirmed", MakeRequest(comm::kFnRegister, {{716, account}, {605, customer}, {692, "GSYH"}, {693, ""}, {1566, "CG0011"}}),
       kCodeUnknownFundAccount},
      {"203307 at its bank", MakeRequest(comm::kFnUnregister, {{605, customer}, {716, account}, {692, "GSYH"}, {693, bankAccount}}),
       kCodeNotRegistered},
      {"203307 without the bank account", MakeRequest(comm::kFnUnregister, {{605, customer}, {716, account}, {692, "GSYH"}, {693, ""}}),
       kCodeNotRegistered},
      {"203307 at another bank",
       MakeRequest(comm::kFnUnregister, {{605, customer}, {716, account}, {692, "JSYH"}, {693, bankAccount}}),
       kCodeNotRegistered},
  };
  auto session = LoggedIn(kOneBranchOperator);
  // answers[request][state]
  std::vector<std::vector<Answer>> answers(std::size(requests));
  for (const State& state : states) {
    Exec(state.change);
    const std::string correspondences = Scalar("SELECT count(*) FROM tCGZHDY");
    const std::string deletions = Scalar("SELECT count(*) FROM tCGZHDYSC");
    for (size_t i = 0; i < std::size(requests); ++i) answers[i].push_back(Call(*session, requests[i].request));
    EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY"), correspondences) << state.what;
    EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDYSC"), deletions) << state.what;
  }
  for (size_t i = 0; i < std::size(requests); ++i) {
    SCOPED_TRACE(requests[i].what);
    const Answer& missing = answers[i].back();
    EXPECT_EQ(missing.end.code, requests[i].code) << missing.Text();
    EXPECT_TRUE(missing.packages.empty());
    for (size_t s = 0; s + 1 < std::size(states); ++s) {
      SCOPED_TRACE(states[s].what);
      EXPECT_EQ(answers[i][s].end.code, missing.end.code) << answers[i][s].Text();
      EXPECT_EQ(answers[i][s].end.message, missing.end.message) << answers[i][s].Text() << " / " << missing.Text();
      EXPECT_TRUE(answers[i][s].packages.empty());
      EXPECT_EQ(answers[i][s].Text().find("0202"), std::string::npos) << answers[i][s].Text();
      EXPECT_EQ(answers[i][s].Text().find("营业部"), std::string::npos) << answers[i][s].Text();
    }
  }
  // The same requests of an operator of every branch tell the states
  // apart, as they should: the rows were there to be told of.
  auto all = LoggedIn(kAllBranchesOperator);
  Exec("INSERT INTO tZJZH VALUES ('" + account + "', '" + customer + "', '韩梅', '0202', 'RMB', 11, 0)");
  EXPECT_EQ(Call(*all, requests[1].request).end.code, 0);
}

}  // namespace
}  // namespace movara::server::testing
