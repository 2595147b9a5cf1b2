// Statements a connection keeps for reuse: each use starts afresh and none
// holds the connection's snapshot once its use is over.

#include "ServerFixture.h"

namespace movara::server::testing {
namespace {

class KeptStatement : public ServerTest {
 protected:
  std::unique_ptr<Database> Open(Database::Access access) {
    std::string error;
    auto db = Database::Open(path_, access, error);
    EXPECT_TRUE(db) << error;
    return db;
  }
};

TEST_F(KeptStatement, EachUseStartsWithoutTheLastOnesParametersOrRows) {
  auto db = Open(Database::Access::ReadOnly);
  std::string error;
  {
    Statement stmt = db->Reuse("SELECT ? UNION ALL SELECT 'second'", error);
    ASSERT_TRUE(stmt) << error;
    stmt.BindText(1, "first");
    ASSERT_EQ(stmt.Step(), SQLITE_ROW);
    EXPECT_EQ(stmt.Text(0), "first");
  }
  Statement again = db->Reuse("SELECT ? UNION ALL SELECT 'second'", error);
  ASSERT_EQ(again.Step(), SQLITE_ROW);
  EXPECT_TRUE(again.IsNull(0)) << "the parameter was cleared, and the rows start over";
}

TEST_F(KeptStatement, AUseLeftOnARowDoesNotKeepAnOldSnapshot) {
  auto reader = Open(Database::Access::ReadOnly);
  auto writer = Open(Database::Access::ReadWrite);
  std::string error;
  const char* count = "SELECT count(*) FROM tCGZHDY UNION ALL SELECT 0";
  std::string before;
  {
    Statement stmt = reader->Reuse(count, error);
    ASSERT_EQ(stmt.Step(), SQLITE_ROW);
    before = std::string(stmt.Text(0));
  }
  ASSERT_TRUE(writer->Exec("INSERT INTO tCGZHDY (ZJZH, KHH, YHDM) VALUES ('K1', 'K1', 'GSYH');", error)) << error;
  Statement stmt = reader->Reuse(count, error);
  ASSERT_EQ(stmt.Step(), SQLITE_ROW);
  EXPECT_EQ(std::stol(std::string(stmt.Text(0))), std::stol(before) + 1);
}

TEST_F(KeptStatement, ATextThatDoesNotCompileIsRefusedEachTime) {
  auto db = Open(Database::Access::ReadOnly);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    EXPECT_FALSE(db->Reuse("SELECT FROM nowhere", error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace movara::server::testing
