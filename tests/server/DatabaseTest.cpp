// Statements a connection keeps for reuse: each use starts afresh and none
// holds the connection's snapshot once its use is over.

#include "ServerFixture.h"

namespace movara::server::testing {
namespace {

class KeptStatement : public ServerTest {
 protected:
  // A failed open is reported by EXPECT and comes back as null, because ASSERT cannot be used in a
  // function that returns a value.
  std::unique_ptr<store::Connection> Reader() {
    std::string error;
    auto db = Database().OpenReader(error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  std::unique_ptr<store::Connection> Writer() {
    std::string error;
    auto db = Database().OpenWriter(error);
    EXPECT_TRUE(db) << error;
    return db;
  }
};

TEST_F(KeptStatement, EachUseStartsWithoutTheLastOnesParametersOrRows) {
  auto db = Reader();
  std::string error;
  {
    // The block ends this use with a parameter bound and one of two rows read, so there is
    // something left over to clear.
    auto query = db->Reuse("SELECT ? UNION ALL SELECT 'second'", error);
    ASSERT_TRUE(query) << error;
    query->BindText(1, "first");
    ASSERT_EQ(query->Next(), store::Step::Row);
    EXPECT_EQ(query->Text(0), "first");
  }
  auto again = db->Reuse("SELECT ? UNION ALL SELECT 'second'", error);
  ASSERT_TRUE(again) << error;
  // Nothing is bound here, so the first row must be NULL. A kept parameter would give "first", a
  // kept position "second".
  ASSERT_EQ(again->Next(), store::Step::Row);
  EXPECT_TRUE(again->IsNull(0)) << "the parameter was cleared, and the rows start over";
}

TEST_F(KeptStatement, AUseLeftOnARowDoesNotKeepAnOldSnapshot) {
  auto reader = Reader();
  auto writer = Writer();
  std::string error;
  // The extra row leaves the statement unfinished after one Next. Read to its end, it would give
  // up its snapshot by itself and prove nothing.
  const char* count = "SELECT count(*) FROM tCGZHDY UNION ALL SELECT 0";
  std::string before;
  {
    auto query = reader->Reuse(count, error);
    ASSERT_TRUE(query) << error;
    ASSERT_EQ(query->Next(), store::Step::Row);
    before = std::string(query->Text(0));
  }
  ASSERT_TRUE(writer->Exec("INSERT INTO tCGZHDY (ZJZH, KHH, YHDM) VALUES ('K1', 'K1', 'GSYH');", error)) << error;
  auto query = reader->Reuse(count, error);
  ASSERT_TRUE(query) << error;
  ASSERT_EQ(query->Next(), store::Step::Row);
  // A reader still on its old snapshot would see the count from before the insert.
  EXPECT_EQ(std::stol(std::string(query->Text(0))), std::stol(before) + 1);
}

TEST_F(KeptStatement, ATextThatDoesNotCompileIsRefusedEachTime) {
  auto db = Reader();
  // The second attempt shows that a failed text is not kept as if it were usable.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    EXPECT_FALSE(db->Reuse("SELECT FROM nowhere", error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace movara::server::testing
