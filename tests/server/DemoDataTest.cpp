// Demo databases and operator management.

#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "server/demo/DemoPeople.h"
#include "server/store/Factory.h"

#include <fstream>
#include <set>

namespace movara::server::testing {
namespace {

// Every row of every table except the operators (whose hashes are salted).
std::vector<std::string> DataRows(const std::string& location) {
  std::string error;
  std::shared_ptr<store::Store> store = store::OpenStore(location, error);
  std::unique_ptr<store::Connection> db = store ? store->OpenReader(error) : nullptr;
  EXPECT_TRUE(db) << error;
  std::vector<std::string> rows;
  // EXPECT lets the function go on, so it has to leave here before it uses a null connection.
  if (!db) return rows;
  for (const char* table : {"tZJZH", "tYZZZDY", "tCGZHDY", "tKHXX", "tYZZZCS", "tWBJGDM", "tJGGL", "tBZ", "tXTDM", "tGJDM"}) {
    // The lists are compared element by element, so the order of the rows must be fixed.
    std::unique_ptr<store::Query> query = db->Prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid", error);
    EXPECT_TRUE(query) << error;
    while (query && query->Next() == store::Step::Row) {
      // The table's name leads each row, so equal values in two tables do not pass for the same
      // row.
      std::string row = table;
      for (int i = 0; i < query->ColumnCount(); ++i) {
        row += '|';
        // NULL gets a text of its own, otherwise it would compare equal to an empty string.
        row += query->IsNull(i) ? "<null>" : std::string(query->Text(i));
      }
      rows.push_back(row);
    }
  }
  return rows;
}

TEST_F(ServerTest, TheSameSeedGivesTheSameDataAndAnotherSeedOtherData) {
  std::string error;
  const std::string a = (directory_ / "a.db").string();
  const std::string b = (directory_ / "b.db").string();
  const std::string c = (directory_ / "c.db").string();
  ASSERT_TRUE(CreateDemoDatabase(a, 150, 7, error)) << error;
  ASSERT_TRUE(CreateDemoDatabase(b, 150, 7, error)) << error;
  ASSERT_TRUE(CreateDemoDatabase(c, 150, 8, error)) << error;
  const auto rows = DataRows(a);
  // More than three rows per customer (3 * 150 = 450), so the comparisons below cannot pass on
  // empty lists.
  EXPECT_GT(rows.size(), 450u);
  EXPECT_EQ(rows, DataRows(b));
  EXPECT_NE(rows, DataRows(c));
}

TEST_F(ServerTest, ADemoDatabaseIsNeverCreatedOverAnExistingFile) {
  const std::string path = (directory_ / "taken.db").string();
  std::ofstream(path) << "keep me";
  std::string error;
  EXPECT_FALSE(CreateDemoDatabase(path, 10, 1, error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  // The refusal alone is not enough: the file must still hold what it held before the call.
  EXPECT_EQ(content, "keep me");
  // Zero customers are refused too, and the next check shows that no file is left behind by the
  // refusal.
  EXPECT_FALSE(CreateDemoDatabase((directory_ / "none.db").string(), 0, 1, error));
  EXPECT_FALSE(std::filesystem::exists(directory_ / "none.db"));
}

TEST_F(ServerTest, DemoCustomersHaveValidIdentityNumbersAndEveryDocumentType) {
  const auto ids = Table("SELECT ZJBH FROM tKHXX WHERE ZJLB = 0");
  size_t long18 = 0, short15 = 0;
  for (const auto& row : ids) {
    const std::string& id = row[0];
    if (id.size() == 18) {
      ++long18;
      // The 18th character is computed from the 17 before it. The 15-character numbers have none,
      // so only their length is checked.
      EXPECT_EQ(id[17], IdCheckCharacter(id.substr(0, 17))) << id;
    } else {
      ++short15;
      EXPECT_EQ(id.size(), 15u) << id;
    }
  }
  EXPECT_GT(long18, 0u);
  EXPECT_GT(short15, 0u);
  // The weighted digits add up to 167, which leaves 2 when divided by 11, and the standard gives X
  // for that remainder. This ties the function to a known value, not just to the data made with
  // it.
  EXPECT_EQ(IdCheckCharacter("11010519491231002"), 'X');  // a published example
  // Fifteen distinct values between 0 and 14 mean that no document type in the range is left out.
  EXPECT_EQ(Scalar("SELECT count(DISTINCT ZJLB) || '/' || min(ZJLB) || '/' || max(ZJLB) FROM tKHXX"), "15/0/14");
  EXPECT_EQ(Scalar("SELECT count(DISTINCT JGBZ) FROM tKHXX"), "2");
}

TEST_F(ServerTest, DemoCustomerNumbersBeginEveryFundAccountOfTheCustomer) {
  // Branch code and eight digits; fund accounts of 12 or 14 characters.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tKHXX WHERE length(KHH) <> 12 OR substr(KHH, 1, 4) <> YYB"), "0");
  EXPECT_EQ(Joined("SELECT DISTINCT length(ZJZH) AS L FROM tZJZH ORDER BY L"), "12,14");
  // A 12-character fund account is therefore the customer number itself, and a 14-character one
  // adds two characters to it.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tZJZH WHERE substr(ZJZH, 1, 12) <> KHH"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tZJZH Z JOIN tKHXX K ON K.KHH = Z.KHH WHERE Z.YYB <> K.YYB OR Z.KHXM <> K.KHXM"),
            "0");
  // The join above drops accounts whose customer does not exist, so they need this check of their
  // own.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tZJZH WHERE KHH NOT IN (SELECT KHH FROM tKHXX)"), "0");
}

TEST_F(ServerTest, DemoDataCarriesTheCasesClientsMustCopeWith) {
  // Names with characters outside GB2312 and with a GBK trail byte '|'.
  EXPECT_NE(Scalar("SELECT count(*) FROM tKHXX WHERE KHXM LIKE '%堃%' OR KHXM LIKE '%喆%' OR KHXM LIKE '%彧%'"), "0");
  EXPECT_NE(Scalar("SELECT count(*) FROM tKHXX WHERE KHXM LIKE '%億%'"), "0");
  // The second byte is 0x7C, the same as '|'. Code that splits GBK text at that byte without
  // regard to characters would cut this name in two.
  EXPECT_EQ(Utf8ToGbk("億"), "\x83|");
  // Every name fits its 16 GBK bytes, every address its 60.
  for (const auto& row : Table("SELECT KHXM, DZ FROM tKHXX")) {
    // The limit counts bytes, not characters: a Chinese character takes two in GBK, so eight of
    // them fill a name.
    EXPECT_LE(Utf8ToGbk(row[0]).size(), 16u) << row[0];
    EXPECT_LE(Utf8ToGbk(row[1]).size(), 60u) << row[1];
  }
  // Closed accounts, several currencies, zero to two arrangements per
  // account and currency, correspondences.
  EXPECT_NE(Scalar("SELECT count(*) FROM tZJZH WHERE ZHZT = 3"), "0");
  EXPECT_EQ(Joined("SELECT DISTINCT BZ FROM tZJZH ORDER BY BZ"), "HKD,RMB,USD");
  // The grouping sees only accounts that have an arrangement; the case of none is the next check.
  EXPECT_EQ(Scalar("SELECT max(N) FROM (SELECT count(*) AS N FROM tYZZZDY GROUP BY ZJZH, BZ) AS X"), "2");
  EXPECT_NE(Scalar("SELECT count(*) FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tYZZZDY)"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tYZZZDY WHERE YHDM NOT IN (SELECT YHDM FROM tYZZZCS)"), "0");
  EXPECT_NE(Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH IS NOT NULL"), "0");
  // This one NULL makes a plain NOT IN over the column reject every account, which is why a
  // statement that uses one must filter it out.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH IS NULL"), "1");
  // Fund accounts held in two currencies: two rows, one customer and branch,
  // their correspondence (if any) without a currency.
  EXPECT_NE(Scalar("SELECT count(*) FROM (SELECT ZJZH FROM tZJZH GROUP BY ZJZH HAVING count(*) = 2) AS X"), "0");
  EXPECT_EQ(Scalar("SELECT max(N) FROM (SELECT count(*) AS N FROM tZJZH GROUP BY ZJZH) AS X"), "2");
  EXPECT_EQ(Scalar("SELECT count(*) FROM (SELECT ZJZH FROM tZJZH GROUP BY ZJZH"
                   " HAVING count(DISTINCT KHH) > 1 OR count(DISTINCT YYB) > 1) AS X"),
            "0");
  // CASE has no ELSE, so an account with one row gives its currency and one with two rows gives
  // NULL. IS DISTINCT FROM treats two NULLs as equal and still counts a NULL against a value,
  // which <> would pass over.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY C WHERE C.BZ IS DISTINCT FROM"
                   " (SELECT CASE count(*) WHEN 1 THEN max(Z.BZ) END FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH)"
                   " AND C.ZJZH IS NOT NULL"),
            "0");
  // Arrangements and correspondences carry the branch of their fund account.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tYZZZDY D WHERE D.YYB IS DISTINCT FROM"
                   " (SELECT Z.YYB FROM tZJZH Z WHERE Z.ZJZH = D.ZJZH AND Z.BZ = D.BZ)"),
            "0");
  // An account with two currency rows needs min to give one branch. A correspondence without an
  // account finds no row, and its branch must be an empty string, not NULL.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY C WHERE C.YYB IS DISTINCT FROM"
                   " COALESCE((SELECT min(Z.YYB) FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH), '')"),
            "0");
  // Dictionary traps: a bank code twice, one without an institution, names with trailing blanks.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tYZZZCS WHERE YHDM = 'GSYH'"), "2");
  EXPECT_NE(Scalar("SELECT count(*) FROM tYZZZCS WHERE YHDM NOT IN (SELECT JGDM FROM tWBJGDM)"), "0");
  // Clients have to trim these names themselves; the check fails if the demo data ever loses its
  // blanks.
  EXPECT_NE(Scalar("SELECT count(*) FROM tYZZZCS WHERE YHMC <> rtrim(YHMC)"), "0");
  EXPECT_NE(Scalar("SELECT count(*) FROM tWBJGDM WHERE JGMC <> rtrim(JGMC)"), "0");
  for (const char* bank : {"GSYH", "JSYH", "NYYH", "ZGYH", "XYYH", "ZSYH"}) {
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM tWBJGDM WHERE JGDM = '") + bank + "'"), "1") << bank;
  }
  // Nationalities mostly but not all known; risk levels 1 to 5 with names.
  EXPECT_NE(Scalar("SELECT count(*) FROM tKHXX WHERE GJDM NOT IN (SELECT GJBM1 FROM tGJDM)"), "0");
  EXPECT_EQ(Joined("SELECT DM FROM tXTDM WHERE FLDM = 'KHFXJB' ORDER BY DM"), "1,2,3,4,5");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tKHXX WHERE FXJB NOT IN ('1','2','3','4','5')"), "0");
  // Sorted by XH, not by code, which would put HKD first.
  EXPECT_EQ(Joined("SELECT BZ FROM tBZ ORDER BY XH"), "RMB,USD,HKD");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tJGGL WHERE SJJG = ''"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tZJZH WHERE YYB NOT IN (SELECT JGDM FROM tJGGL)"), "0");
}

TEST_F(ServerTest, ArrangementsAndCorrespondencesCarryTheBranchOfTheirFundAccountWhoeverWrites) {
  // An account held in two currencies; rows given wrong branches, rows of
  // an account tZJZH does not hold, a correspondence without an account.
  Exec("INSERT INTO tZJZH VALUES ('010199990001', '010199990001', 'x', '0101', 'RMB', 1, 0),"
       " ('010199990001', '010199990001', 'x', '0101', 'USD', 2, 0);"
       "INSERT INTO tYZZZDY VALUES ('010199990001', '010199990001', 'RMB', 'GSYH', '1', '9999'),"
       " ('x', '000000000000', 'RMB', 'GSYH', '2', '0101');"
       "INSERT INTO tCGZHDY (ZJZH, KHH, YHDM, YYB) VALUES ('010199990001', '010199990001', 'GSYH', '9999'),"
       " ('000000000000', 'x', 'GSYH', '0101'), (NULL, 'y', 'GSYH', '0101');");
  // Correspondences are selected by KHH because the one without an account has no ZJZH to match.
  // COALESCE and the ORDER BY give the five rows a fixed order for the comparison.
  const auto branches = [this] {
    return Table("SELECT 'arrangement', ZJZH, YYB FROM tYZZZDY WHERE ZJZH IN ('010199990001', '000000000000')"
                 " UNION ALL SELECT 'correspondence', COALESCE(ZJZH, '-'), YYB FROM tCGZHDY"
                 " WHERE KHH IN ('010199990001', 'x', 'y') ORDER BY 1, 2");
  };
  using Rows = std::vector<std::vector<std::string>>;
  // Only three branches vary between the steps; the correspondence without an account is expected
  // to stay empty throughout.
  const auto expect = [](const std::string& arranged, const std::string& none, const std::string& corresponded) {
    return Rows{{"arrangement", "000000000000", none},       {"arrangement", "010199990001", arranged},
                {"correspondence", "-", ""},                 {"correspondence", "000000000000", none},
                {"correspondence", "010199990001", corresponded}};
  };
  // The given 9999 became the account's 0101, and the given 0101 became empty where tZJZH has no
  // such account.
  EXPECT_EQ(branches(), expect("0101", "", "0101"));

  Exec("UPDATE tYZZZDY SET YYB = '9999' WHERE ZJZH = '010199990001';"
       "UPDATE tCGZHDY SET YYB = '9999' WHERE ZJZH = '010199990001' OR ZJZH IS NULL;");
  EXPECT_EQ(branches(), expect("0101", "", "0101")) << "a writer's branch does not hold";

  // Both currency rows move together, so the arrangement and the correspondence must follow to the
  // same branch.
  Exec("UPDATE tZJZH SET YYB = '0202' WHERE ZJZH = '010199990001';");
  EXPECT_EQ(branches(), expect("0202", "", "0202")) << "the account moved";

  // Rows written before their account existed take its branch as soon as it arrives.
  Exec("INSERT INTO tZJZH VALUES ('000000000000', 'x', 'x', '0301', 'RMB', 0, 0);");
  EXPECT_EQ(branches(), expect("0202", "0301", "0202")) << "the missing account came";

  // Without its RMB row the RMB arrangement has no branch; the account's
  // correspondence keeps the branch of its USD row.
  Exec("DELETE FROM tZJZH WHERE ZJZH = '010199990001' AND BZ = 'RMB';");
  // An arrangement is matched by account and currency, a correspondence by account alone, so only
  // the first loses its branch.
  EXPECT_EQ(branches(), expect("", "0301", "0202"));

  // Still one correspondence per account, whatever branch a writer gives.
  std::string error;
  std::unique_ptr<store::Connection> db = Database().OpenWriter(error);
  ASSERT_TRUE(db) << error;
  // An empty branch, the one now stored and a wrong one: if the given branch counted towards
  // uniqueness, one of them would get through.
  for (const char* branch : {"''", "'0202'", "'9999'"}) {
    const std::string again = std::string("INSERT INTO tCGZHDY (ZJZH, KHH, YHDM, YYB) VALUES ('010199990001', 'z', 'JSYH', ") +
                              branch + ")";
    std::unique_ptr<store::Query> insert = db->Prepare(again, error);
    ASSERT_TRUE(insert) << error;
    EXPECT_EQ(insert->Next(), store::Step::Failed) << branch;
    // The kind of fault matters as well, since a failure for another reason would also refuse the
    // row.
    EXPECT_EQ(insert->Why(), store::Fault::Unique) << branch << ": " << insert->Error();
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '010199990001'"), "1");
}

TEST_F(ServerTest, OperatorsAreAddedAndChangedWithTheirBranches) {
  std::string error;
  // An empty password is refused only because this operator does not exist yet; further down the
  // same call shape succeeds.
  EXPECT_FALSE(SetOperator(path_, "newcomer", "", "0101", error));
  EXPECT_NE(error.find("password"), std::string::npos) << error;
  // One unknown branch refuses the whole call, and the message has to name it.
  EXPECT_FALSE(SetOperator(path_, "newcomer", "pw", "0101,9999", error));
  EXPECT_NE(error.find("9999"), std::string::npos) << error;
  EXPECT_FALSE(SetOperator(path_, "bad id!", "pw", "0101", error));
  EXPECT_FALSE(SetOperator((directory_ / "missing.db").string(), "newcomer", "pw", "", error));

  // The list has blanks around a branch and 0201 twice; two clean rows must come out of it.
  ASSERT_TRUE(SetOperator(path_, "newcomer", "first-pw", " 0201 ,0101,0201", error)) << error;
  EXPECT_EQ(Joined("SELECT YYB FROM tCZYYYB WHERE CZY = 'newcomer' ORDER BY YYB"),
            "0101,0201");
  const std::string hash = Scalar("SELECT MMHASH FROM tCZY WHERE CZY = 'newcomer'");
  // rfind from position 0 tests the prefix only. The rest of the hash is salted and cannot be
  // compared with a fixed text.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;

  // Without a password only the branches change.
  ASSERT_TRUE(SetOperator(path_, "newcomer", "", "0301", error)) << error;
  // Because of the salt, even hashing the same password again would change this text, so equality
  // shows it was not touched.
  EXPECT_EQ(Scalar("SELECT MMHASH FROM tCZY WHERE CZY = 'newcomer'"), hash);
  // The new list replaces the old one: 0101 and 0201 are gone.
  EXPECT_EQ(Joined("SELECT YYB FROM tCZYYYB WHERE CZY = 'newcomer'"), "0301");

  // An empty branch list is accepted and takes away the branches he had, unlike an empty password,
  // which keeps the old one.
  ASSERT_TRUE(SetOperator(path_, "newcomer", "second-pw", "", error)) << error;
  EXPECT_EQ(Scalar("SELECT count(*) FROM tCZYYYB WHERE CZY = 'newcomer'"), "0");
  auto session = NewSession();
  auto login = [&](const char* password) {
    return Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, "newcomer"}, {comm::kTagPassword, password}}))
        .end.code;
  };
  // The login goes through a real session, so it proves that the stored hash is the one checked:
  // the old password fails and the new one works, even for an operator without branches.
  EXPECT_EQ(login("first-pw"), kCodeLoginRefused);
  EXPECT_EQ(login("second-pw"), 0);
}

}  // namespace
}  // namespace movara::server::testing
