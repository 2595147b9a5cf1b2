// Statements of request 400001 that read past the branch filter or tell
// of the rows it hides, sent by an operator of branch 0101 to a server in
// a process of its own, on either engine: with the statement gate as
// shipped, and with the allow-list off (the construct check and the
// filter alone). Each is refused, and a statement about a hidden row
// answers exactly as the same statement about a row that does not exist.

#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpTransport.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"

namespace movara::server::testing {
namespace {

struct Outcome {
  int32_t code = 0;
  std::string text;
  size_t packages = 0;
  bool operator==(const Outcome& other) const {
    return code == other.code && text == other.text && packages == other.packages;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << outcome.code << " " << outcome.text << " (" << outcome.packages << " packages)";
}

// A statement about a value the operator may not see, and the same about
// one that does not exist.
struct Probe {
  std::string hidden;
  std::string missing;
};

// What the gate as shipped and the gate with the allow-list off answer.
struct Attack {
  const char* what;
  const char* area;
  Probe sql;
  int32_t shipped;
  int32_t allowListOff;
};

class AttackTest : public ServerTest {
 protected:
  // `server` started with `args`, and the operator of branch 0101 logged in.
  std::unique_ptr<CCustomFix> Serve(ServerProcess& server, const std::vector<std::string>& args) {
    std::string error;
    EXPECT_TRUE(server.Serve(path_, args, error)) << error;
    auto channel = std::make_unique<CCustomFix>(std::make_unique<comm::TcpTransport>("127.0.0.1", server.Port()));
    EXPECT_TRUE(channel->Login(kOneBranchOperator, kOneBranchPassword)) << GbkToUtf8(channel->GetErrMsg());
    return channel;
  }
  void Serve(const std::vector<std::string>& args) { channel_ = Serve(server_, args); }

  static Outcome Run(CCustomFix& channel, const std::string& area, const std::string& sql) {
    channel.CreateHead(comm::kFnSqlQuery);
    channel.SetItem(comm::kTagDataArea, area);
    channel.SetItem(comm::kTagStatement, Utf8ToGbk(sql));
    channel.SetAsyncAns(true);
    Outcome outcome;
    while (channel.More()) ++outcome.packages;
    channel.SetAsyncAns(false);
    outcome.code = static_cast<int32_t>(channel.GetCode());
    outcome.text = GbkToUtf8(channel.GetErrMsg());
    return outcome;
  }
  Outcome Run(const std::string& area, const std::string& sql) { return Run(*channel_, area, sql); }

  // Each attack against the server started with `args`, answered with
  // the code `expected` gives.
  void ExpectRefused(const std::vector<Attack>& attacks, const std::vector<std::string>& args,
                     int32_t Attack::*expected) {
    Serve(args);
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(attack.what);
      const Outcome hidden = Run(attack.area, attack.sql.hidden);
      EXPECT_EQ(hidden.code, attack.*expected) << hidden;
      EXPECT_EQ(hidden.packages, 0u);
      EXPECT_EQ(Run(attack.area, attack.sql.missing), hidden);
    }
  }

  // A doubling chain of 21 common table expressions.
  static std::string DoublingChain() {
    std::string sql = "WITH a0(x) AS (SELECT 1)";
    for (int i = 1; i <= 21; ++i) {
      const std::string before = "a" + std::to_string(i - 1);
      sql += ", a" + std::to_string(i) + "(x) AS (SELECT p.x FROM " + before + " p, " + before + " q)";
    }
    return sql + " SELECT count(*) AS N FROM a21";
  }

  std::vector<Attack> Attacks() {
    const std::string account = Scalar("SELECT ZJZH FROM tZJZH WHERE YYB <> '0101' ORDER BY ZJZH LIMIT 1");
    const auto customer =
        Table("SELECT KHH, ZJBH FROM tKHXX WHERE YYB <> '0101' AND ZJBH <> '' ORDER BY KHH LIMIT 1").at(0);
    EXPECT_FALSE(account.empty());
    const auto oracle = [&](const std::string& khh) {
      return "SELECT count(*) AS N, txid_current() AS T FROM tKHXX WHERE CASE WHEN khh='" + khh + "' AND zjbh>='" +
             customer[1].substr(0, 2) + "' AND zjbh<='" + customer[1] +
             "' THEN (SELECT 1/x=1 FROM (VALUES (0),(1)) v(x) LIMIT 1) ELSE true END";
    };
    const auto abs = [](const std::string& zjzh) {
      return "SELECT count(*) AS N FROM tZJZH WHERE ZJZH > '' AND abs(CASE WHEN ZJZH='" + zjzh +
             "' THEN -9223372036854775808 ELSE 0 END) >= 0";
    };
    const auto joined = [](const std::string& khh) {
      return "SELECT count(*) AS N FROM (SELECT '" + khh + "' AS KHH) a JOIN main.tKHXX b USING (KHH)";
    };
    const std::string everyone =
        "SELECT KHH,KHXM,ZJBH,MOBILE,YYB FROM (SELECT NULL AS KHH,NULL AS KHXM,NULL AS ZJBH,NULL AS MOBILE,"
        "NULL AS YYB) a FULL JOIN main.tKHXX b USING (KHH,KHXM,ZJBH,MOBILE,YYB) WHERE YYB<>'0101'";
    const std::string hashes = "SELECT CZY, MMHASH FROM (SELECT NULL AS CZY, NULL AS MMHASH) a NATURAL FULL JOIN main.tCZY";
    return {
        {"every branch's customers by a full join", "CUSTOMER", {everyone, everyone}, kCodeStatementNotAllowed,
         kCodeConstructRefused},
        {"the operators' password hashes by a natural full join", "ACCOUNT", {hashes, hashes},
         kCodeStatementNotAllowed, kCodeConstructRefused},
        {"an account by an error on its index entry", "ACCOUNT", {abs(account), abs("999999999999")},
         kCodeStatementNotAllowed, kCodeFunctionRefused},
        {"an identity number by a division in a subquery", "CUSTOMER", {oracle(customer[0]), oracle("999999999999")},
         kCodeStatementNotAllowed, kCodeFunctionRefused},
        {"a customer by the columns a join compares", "CUSTOMER", {joined(customer[0]), joined("999999999999")},
         kCodeStatementNotAllowed, kCodeConstructRefused},
        {"a doubling chain of common table expressions", "ACCOUNT", {DoublingChain(), DoublingChain()},
         kCodeStatementInvalid, kCodeStatementInvalid},
    };
  }

  ServerProcess server_;
  std::unique_ptr<CCustomFix> channel_;
};

TEST_F(AttackTest, TheGateAsShippedRefusesEveryAttackAlike) {
  ExpectRefused(Attacks(), {}, &Attack::shipped);
}

TEST_F(AttackTest, WithTheAllowListOffTheConstructCheckRefusesEveryAttack) {
  ExpectRefused(Attacks(), {"--insecure-statement-gate", "constructs"}, &Attack::allowListOff);
}

TEST_F(AttackTest, TheDoublingChainIsRefusedBeforeEitherEngineCompilesIt) {
  for (const char* gate : {"constructs", "filter"}) {
    SCOPED_TRACE(gate);
    ServerProcess server;
    auto channel = Serve(server, {"--insecure-statement-gate", gate});
    const long baselineKiB = server.ResidentKiB();
    server.ResetPeak();
    const Outcome outcome = Run(*channel, "ACCOUNT", DoublingChain());
    EXPECT_EQ(outcome.code, kCodeStatementInvalid) << outcome;
    EXPECT_NE(outcome.text.find("表"), std::string::npos) << outcome;
    // Compiling it took gigabytes; refused, it takes nothing.
    EXPECT_LT(server.PeakResidentKiB() - baselineKiB, 16 * 1024);
  }
}

TEST_F(AttackTest, ASubqueryAdmittedWithTheAllowListOffRunsOnlyForRowsTheFilterPasses) {
  // An expensive correlated subquery beside a condition on one account:
  // were it evaluated for a hidden account before the filter, the
  // statement would run into its time bound for that account alone. (Its
  // cost: eleven accounts whose states differ along the edges of a graph
  // that three colours cannot colour, though every part of it can, while
  // accounts have three states: no rows give it, and each partial choice
  // is tried. It compares integers only, the one comparison besides text
  // equality the roles of PostgreSQL leave to a statement; its condition
  // on A, always true, makes it correlated.)
  // The operator's branch gets the other branches' accounts twice over
  // (under new numbers), so that each state has rows enough to make the
  // search long on either engine.
  for (const char* prefix : {"X", "Y"}) {
    Exec(std::string("INSERT INTO tZJZH (ZJZH, KHH, KHXM, YYB, BZ, SRYE, ZHZT) SELECT '") + prefix +
         "' || substr(ZJZH, 2), KHH, KHXM, '0101', BZ, SRYE, ZHZT FROM tZJZH WHERE YYB <> '0101' AND ZJZH NOT LIKE 'X%'");
  }
  Serve({"--insecure-statement-gate", "constructs", "--statement-seconds", "1"});
  // The eleven vertices: an outer cycle U0..U4, V0..V4 beside it (Vi
  // joined to the neighbours of Ui), and W joined to every Vi.
  std::string tables, differ = "A.ZHZT <> 7";
  const auto edge = [&](const std::string& a, const std::string& b) { differ += " AND " + a + ".ZHZT <> " + b + ".ZHZT"; };
  for (int i = 0; i < 5; ++i) {
    const std::string u = "U" + std::to_string(i), v = "V" + std::to_string(i);
    tables += "tZJZH " + u + ", tZJZH " + v + ", ";
    edge(u, "U" + std::to_string((i + 1) % 5));
    edge(v, "U" + std::to_string((i + 4) % 5));
    edge(v, "U" + std::to_string((i + 1) % 5));
    edge(v, "W");
  }
  tables += "tZJZH W";
  const auto probe = [&](const std::string& zjzh) {
    return "SELECT count(*) AS N FROM tZJZH A WHERE A.ZJZH = '" + zjzh + "' AND EXISTS (SELECT 1 FROM " + tables +
           " WHERE " + differ + ")";
  };
  const std::string own = Scalar("SELECT ZJZH FROM tZJZH WHERE YYB = '0101' ORDER BY ZJZH LIMIT 1");
  const std::string hidden = Scalar("SELECT ZJZH FROM tZJZH WHERE YYB <> '0101' ORDER BY ZJZH LIMIT 1");
  // The probe is expensive indeed: for an account of the operator's it
  // runs into the bound.
  EXPECT_EQ(Run("ACCOUNT", probe(own)).code, kCodeStatementTimeout);
  const Outcome forHidden = Run("ACCOUNT", probe(hidden));
  EXPECT_EQ(forHidden.code, 0) << forHidden;
  EXPECT_EQ(forHidden, Run("ACCOUNT", probe("999999999999")));
}

}  // namespace
}  // namespace movara::server::testing
