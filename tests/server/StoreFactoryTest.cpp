// The engine factory: a location picks its engine; a PostgreSQL database
// that cannot be reached is refused with a clear reason by every entry
// point.

#include "tests/server/ServerFixture.h"

#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "server/store/Factory.h"

#include <functional>

namespace movara::server::testing {
namespace {

// Checks how a location string is sorted to an engine, and how a failed PostgreSQL connection is
// reported. The second test wraps five functions with different signatures into one shape, a bool
// result plus an error text, so that one loop can put the same two checks to them.
TEST(StoreFactory, TheLocationPicksTheEngine) {
  // The last two rows contain the word postgresql within a path, so a search anywhere in the text
  // would pick the wrong engine.
  const std::pair<const char*, store::EngineKind> cases[] = {
      {"postgresql://movara@db.example/firm", store::EngineKind::Postgres},
      {"postgres:///firm?host=/run/postgresql", store::EngineKind::Postgres},
      {"movara.db", store::EngineKind::Sqlite},
      {"/var/lib/movara/postgresql.db", store::EngineKind::Sqlite},
      {"./postgresql://not-a-uri", store::EngineKind::Sqlite},
  };
  for (const auto& [location, engine] : cases) EXPECT_EQ(store::EngineOf(location), engine) << location;
}

TEST(StoreFactory, AnUnreachablePostgresqlDatabaseIsRefusedWithItsReasonByEveryEntryPoint) {
  const std::string location = "postgresql://movara@127.0.0.1:1/firm";
  const std::function<bool(std::string&)> entries[] = {
      [&](std::string& error) { return store::OpenStore(location, error) != nullptr; },
      [&](std::string& error) { return Engine::Open(location, {}, error) != nullptr; },
      [&](std::string& error) { return CreateDemoDatabase(location, 10, 1, error); },
      [&](std::string& error) { return SetOperator(location, "op", "pw", "", error); },
      [&](std::string& error) { return store::RemoveStore(location, error); },
  };
  for (const auto& entry : entries) {
    // A fresh string per entry keeps an earlier message from passing the check for a function that
    // set none.
    std::string error;
    EXPECT_FALSE(entry(error));
    EXPECT_NE(error.find("PostgreSQL"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace movara::server::testing
