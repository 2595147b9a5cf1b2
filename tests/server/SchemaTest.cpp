// The schema's composition: the portable tables wrapped in an engine's own
// part, split at the mark into what is made before a bulk load and after
// it; a portable part holding what one engine alone takes is refused.

#include "server/postgres/SchemaSql.h"
#include "server/sqlite/SchemaSql.h"
#include "server/store/Schema.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace movara::server::store {
namespace {

// Checks how ComposeSchema joins a portable schema text with an engine's own text into a
// SchemaScript. Each text is cut at its line starting with "-- @deferred": what stands above goes
// to beforeLoad, what stands below to afterLoad. The engine's half comes first before the load and
// last after it, so its part encloses the portable one. Refusals are tested by looking for
// fragments of the error text. The last two tests turn from these small samples to the shipped
// texts and to the list of tables read out of them.
constexpr const char* kPortable =
    "-- tables\n"
    "CREATE TABLE tA (K VARCHAR(4) NOT NULL PRIMARY KEY, N NUMERIC(14,2), I INTEGER DEFAULT 0, B BIGINT);\n"
    "INSERT INTO tA (K) VALUES ('x;y'), ('it''s');\n"
    "-- @deferred: after the load\n"
    "CREATE INDEX iA_N ON tA (N);\n";

// The mark is bare here and carries a remark in kPortable, so both forms have to be recognised.
// The trigger's body holds a semicolon of its own, which must not end the statement.
constexpr const char* kEngine =
    "CREATE TABLE tOwn (T TIMESTAMPTZ);\n"
    "-- @deferred\n"
    "CREATE TRIGGER tA_T AFTER INSERT ON tA BEGIN SELECT 1; END;\n";

TEST(Schema, TheEnginesPartWrapsThePortableOneOnEachSideOfTheMark) {
  SchemaScript script;
  std::string error;
  ASSERT_TRUE(ComposeSchema(kPortable, kEngine, script, error)) << error;
  const std::string& before = script.beforeLoad;
  const std::string& after = script.afterLoad;
  // Both finds are asserted before their order is compared: a missing text gives npos, the largest
  // size_t, and as the right-hand side of the comparison below it would let the test pass.
  ASSERT_NE(before.find("CREATE TABLE tOwn"), std::string::npos) << before;
  ASSERT_NE(before.find("CREATE TABLE tA"), std::string::npos) << before;
  EXPECT_LT(before.find("CREATE TABLE tOwn"), before.find("CREATE TABLE tA"));
  // The literals hold a semicolon and a doubled quote; finding them whole shows that neither was
  // taken for the end of a statement or of a string.
  EXPECT_NE(before.find("VALUES ('x;y'), ('it''s');"), std::string::npos) << before;
  EXPECT_EQ(before.find("CREATE INDEX"), std::string::npos) << before;
  EXPECT_EQ(before.find("CREATE TRIGGER"), std::string::npos) << before;
  ASSERT_NE(after.find("CREATE INDEX iA_N"), std::string::npos) << after;
  ASSERT_NE(after.find("CREATE TRIGGER tA_T"), std::string::npos) << after;
  EXPECT_LT(after.find("CREATE INDEX iA_N"), after.find("CREATE TRIGGER tA_T"));
  EXPECT_EQ(after.find("CREATE TABLE"), std::string::npos) << after;
}

// Each case spoils one text and leaves the other good, so the error must name the right one. A
// mark that follows a statement on its line counts as none.
TEST(Schema, EachTextNeedsExactlyOneMarkAtTheStartOfALine) {
  struct Case {
    const char* what;
    const char* portable;
    const char* engine;
    const char* named;  // in the error
  };
  const Case cases[] = {
      {"no mark in the portable part", "CREATE TABLE tA (K INTEGER);", kEngine, "the portable schema"},
      {"two marks in the engine's", kPortable, "-- @deferred\n-- @deferred\n", "the engine's schema"},
      {"a mark inside a line", kPortable, "SELECT 1; -- @deferred\n", "the engine's schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchemaScript script;
    std::string error;
    EXPECT_FALSE(ComposeSchema(c.portable, c.engine, script, error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find("lines starting with \"-- @deferred\""), std::string::npos) << error;
  }
}

TEST(Schema, ThePortablePartTakesOnlyWhatBothEnginesStoreAlike) {
  struct Case {
    const char* statement;
    const char* named;  // in the error; null when the statement is portable
  };
  // Three statements pass, among them one whose CONSTRAINT and PRIMARY KEY entries must not be
  // read as columns. The types are matched closely: NUMERIC(14,2) passes in kPortable, while
  // NUMERIC(14) is refused here.
  const Case cases[] = {
      {"CREATE TABLE tB (K VARCHAR(4), CONSTRAINT tB_K UNIQUE (K), PRIMARY KEY (K))", nullptr},
      {"CREATE TABLE IF NOT EXISTS tB (\"K\" INTEGER NOT NULL, V VARCHAR(2) DEFAULT '')", nullptr},
      {"CREATE UNIQUE INDEX iB ON tB (K)", nullptr},
      {"CREATE TABLE tB (K VARCHAR(4), C CHAR(4))", "column tB.C has the type CHAR(4)"},
      {"CREATE TABLE tB (L TEXT[] NOT NULL)", "column tB.L has the type TEXT[]"},
      {"CREATE TABLE tB (K INTEGER, T TIMESTAMP WITH TIME ZONE)", "column tB.T has the type TIMESTAMP WITH TIME ZONE"},
      {"CREATE TABLE tB (N NUMERIC(14))", "column tB.N has the type NUMERIC(14)"},
      {"CREATE TABLE tB (V VARCHAR(n))", "column tB.V has the type VARCHAR(n)"},
      {"CREATE TABLE tB (V VARCHAR(4) COLLATE \"C\")", "column tB.V has the type VARCHAR(4) COLLATE \"C\""},
      {"CREATE TABLE tB (K)", "column tB.K has no type"},
      {"CREATE TABLE tB AS SELECT 1 AS K", "table tB is not made from a list of columns"},
      {"CREATE TRIGGER tB_K AFTER INSERT ON tB BEGIN SELECT 1; END", "\"CREATE TRIGGER tB_K ...\" is no portable"},
      {"CREATE FUNCTION f() RETURNS integer LANGUAGE sql AS 'SELECT 1'", "\"CREATE FUNCTION f ...\" is no portable"},
      {"ALTER TABLE tA ENABLE ROW LEVEL SECURITY", "\"ALTER TABLE tA ...\" is no portable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    SchemaScript script;
    std::string error;
    // Appended after kPortable, the statement lands behind the mark, so the rules are seen to hold
    // in the deferred half as well.
    const std::string portable = std::string(kPortable) + c.statement + ";\n";
    EXPECT_EQ(ComposeSchema(portable, kEngine, script, error), c.named == nullptr) << error;
    if (c.named != nullptr) {
      EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
  }
}

TEST(Schema, TheShippedPartsComposeWithNothingDeferredMadeBeforeTheLoad) {
  for (const char* engine : {sqlite::kSqliteSchemaSql, postgres::kPostgresSchemaSql}) {
    SchemaScript script;
    std::string error;
    ASSERT_TRUE(ComposeSchema(engine, script, error)) << error;
    for (const char* deferred : {"CREATE INDEX", "CREATE TRIGGER", "CREATE POLICY", "ROW LEVEL SECURITY"}) {
      EXPECT_EQ(script.beforeLoad.find(deferred), std::string::npos) << deferred;
    }
    // Without this a script that had lost its deferred half would pass the loop above.
    EXPECT_NE(script.afterLoad.find("CREATE TRIGGER"), std::string::npos);
    for (const std::string& table : PortableTables()) {
      // The " (" at the end keeps tCGZHDY from being found in the statement that makes tCGZHDYSC.
      EXPECT_NE(script.beforeLoad.find("CREATE TABLE " + table + " ("), std::string::npos) << table;
    }
  }
}

// The table named in the comment is left out, the INSERT and the index add nothing, and tB is
// found though IF NOT EXISTS stands before its name.
TEST(Schema, TheTablesArePortablePartsCreateTableStatementsInOrder) {
  EXPECT_EQ(TablesOf("CREATE TABLE tA (K INTEGER); -- CREATE TABLE tX (K INTEGER);\n"
                     "INSERT INTO tA VALUES (1); CREATE TABLE IF NOT EXISTS tB (K INTEGER);"
                     "CREATE INDEX iA ON tA (K);"),
            (std::vector<std::string>{"tA", "tB"}));
  const std::vector<std::string> shipped = PortableTables();
  // Asserted, as front() of an empty vector is undefined.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(shipped.front(), "tZJZH");
  for (const char* table : {"tKHXX", "tCGZHDY", "tCGZHDYSC", "tCZY", "tCZYYYB", "tCZYHH", "tCGYH"}) {
    EXPECT_EQ(std::count(shipped.begin(), shipped.end(), table), 1) << table;
  }
}

}  // namespace
}  // namespace movara::server::store
