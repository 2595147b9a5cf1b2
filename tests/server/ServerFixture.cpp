/*
 * Builds one demo database per test process and gives each test its own copy, with a store and an
 * engine opened on it. Tests reach the engine through sessions, whose answer streams are collected
 * into an Answer and can then be cut into rows by the structure in the first package. Exec and
 * Table go round the engine and work on the store directly, so a test can prepare or check data
 * independently of the requests it sends. Text is converted between UTF-8 in the tests and GBK in
 * the packages.
 */
#include "tests/server/ServerFixture.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Log.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "server/store/Factory.h"
#include "tests/support/TestDatabases.h"

#include <unistd.h>

#include <atomic>

namespace movara::server::testing {

namespace {

// A function-local static is built on the first call, so it does not depend on the order in which
// other globals are initialised.
std::filesystem::path& RootDirectory() {
  static std::filesystem::path root;
  return root;
}

// The demo database every test starts from, made once per test binary.
std::string& TemplateLocation() {
  static std::string location;
  return location;
}

class DemoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id keeps test binaries that run at the same time apart. Clearing the directory
    // first removes what an earlier process with the same id may have left.
    RootDirectory() = std::filesystem::temp_directory_path() / ("movara-server-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(RootDirectory());
    std::filesystem::create_directories(RootDirectory());
    std::string error;
    SetLogSink([](std::string_view) {});  // the engine's log lines would drown the test output
    // Skipping here, before a template is created, leaves its location empty, which TearDown
    // checks before dropping it.
    if (test::SelectedEngine() == test::TestEngine::Postgres && test::PostgresCluster().empty()) {
      GTEST_SKIP() << "MOVARA_TEST_ENGINE=postgres needs a cluster in MOVARA_TEST_POSTGRES "
                      "(scripts/pg-test-cluster.sh run ctest ...)";
    }
    TemplateLocation() = test::NewLocation(RootDirectory(), "template", error);
    ASSERT_FALSE(TemplateLocation().empty()) << error;
    const std::string& path = TemplateLocation();
    ASSERT_TRUE(CreateDemoDatabase(path, kDemoCustomers, kDemoSeed, error)) << error;
    std::string all;
    ASSERT_TRUE(AllBranchCodes(path, all, error)) << error;
    ASSERT_TRUE(SetOperator(path, kAllBranchesOperator, kAllBranchesPassword, all, error)) << error;
    ASSERT_TRUE(SetOperator(path, kOneBranchOperator, kOneBranchPassword, "0101", error)) << error;
    ASSERT_TRUE(SetOperator(path, kNoBranchOperator, kNoBranchPassword, "", error)) << error;
  }
  void TearDown() override {
    if (!TemplateLocation().empty()) test::DropLocation(TemplateLocation());
    std::filesystem::remove_all(RootDirectory());
  }
};

// Initialising this global registers the environment before main starts. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DemoEnvironment);

// An id other than the one-branch and no-branch operators falls through to the all-branches
// password.
const char* PasswordOf(const std::string& operatorId) {
  if (operatorId == kOneBranchOperator) return kOneBranchPassword;
  if (operatorId == kNoBranchOperator) return kNoBranchPassword;
  return kAllBranchesPassword;
}

}  // namespace

std::string Answer::Text() const { return GbkToUtf8(end.message); }

comm::Request MakeRequest(int32_t function, std::initializer_list<std::pair<int32_t, std::string>> texts) {
  comm::Request request;
  request.function = function;
  for (const auto& [tag, text] : texts) request.AddText(tag, Utf8ToGbk(text));
  return request;
}

// Drains the stream until Next returns false, moving each package into the answer. A null stream
// is reported as code -1, so callers can check end.code in either case.
Answer Call(comm::ServiceSession& session, const comm::Request& request) {
  Answer answer;
  std::unique_ptr<comm::AnswerStream> stream = session.Handle(request);
  if (!stream) {
    answer.end = {-1, "no answer stream"};
    return answer;
  }
  comm::Package package;
  while (stream->Next(package, answer.end)) answer.packages.push_back(std::move(package));
  return answer;
}

// An absent field and an empty one both give an empty string; use Find where the difference
// matters.
std::string FieldText(const comm::Package& package, int32_t tag) {
  const comm::Field* field = package.Find(tag);
  return field ? GbkToUtf8(field->text) : std::string();
}

// Layout names are compared in GBK, hence the conversion. An unknown name fails the test and
// returns a static empty definition, because the function must return a reference that outlives
// the call.
const FieldDef& Rows::Field(const std::string& field) const {
  const std::string name = Utf8ToGbk(field);
  for (const FieldDef& def : layout.fields) {
    if (def.name == name) return def;
  }
  ADD_FAILURE() << "no field " << field << " in " << structure;
  static const FieldDef none;
  return none;
}

// The at() call throws for a row index out of range instead of reading past the rows.
std::string Rows::Text(size_t row, const std::string& field) const {
  return GbkToUtf8(GetText(rows.at(row).data(), Field(field)));
}

double Rows::Real(size_t row, const std::string& field) const { return GetReal(rows.at(row).data(), Field(field)); }

int32_t Rows::Integer(size_t row, const std::string& field) const {
  return GetInteger(rows.at(row).data(), Field(field));
}

::testing::AssertionResult ParseRows(const Answer& answer, Rows& rows) {
  if (answer.end.code != 0) {
    return ::testing::AssertionFailure() << "code " << answer.end.code << ": " << answer.Text();
  }
  if (answer.packages.empty()) return ::testing::AssertionFailure() << "no structure package";
  const comm::Package& first = answer.packages.front();
  const comm::Field* count = first.Find(comm::kTagStructureCount);
  const comm::Field* structure = first.Find(comm::kTagStructure);
  if (count == nullptr || count->integer <= 0 || structure == nullptr) {
    return ::testing::AssertionFailure() << "first package carries no structure";
  }
  rows.structure = structure->text;
  std::string error;
  if (!ParseFieldDefs(rows.structure, rows.layout, error)) {
    return ::testing::AssertionFailure() << "structure " << rows.structure << ": " << error;
  }
  const size_t size = static_cast<size_t>(rows.layout.rowSize);
  // Package 0 carries the structure, so row data starts at 1. An answer with the structure alone
  // succeeds and adds no rows.
  for (size_t i = 1; i < answer.packages.size(); ++i) {
    const comm::Field* data = answer.packages[i].Find(comm::kTagRows);
    // One package may hold several rows back to back. With a row size of 40, 120 bytes are cut at
    // 0, 40 and 80, while 100 bytes are refused.
    if (data == nullptr || data->text.empty() || data->text.size() % size != 0) {
      return ::testing::AssertionFailure() << "package " << i << " holds no whole number of rows";
    }
    for (size_t at = 0; at < data->text.size(); at += size) rows.rows.push_back(data->text.substr(at, size));
  }
  return ::testing::AssertionSuccess();
}

void ServerTest::SetUp() {
  // The counter is shared by all tests of the process, so each gets its own directory and copy:
  // test-1 with test_1, then test-2 with test_2.
  static std::atomic<int> counter{0};
  directory_ = RootDirectory() / ("test-" + std::to_string(++counter));
  std::filesystem::create_directories(directory_);
  std::string error;
  path_ = test::CopyLocation(TemplateLocation(), directory_, "test_" + std::to_string(counter.load()), error);
  ASSERT_FALSE(path_.empty()) << error;
  store_ = store::OpenStore(path_, error);
  ASSERT_TRUE(store_) << error;
  OpenEngine();
}

void ServerTest::TearDown() {
  // The engine was opened on the store, so it is released first, and the database is dropped after
  // both are gone. The path is empty if copying failed in SetUp.
  engine_.reset();
  store_.reset();
  if (!path_.empty()) test::DropLocation(path_);
  std::filesystem::remove_all(directory_);
}

store::Store& ServerTest::Database() { return *store_; }

// Can be called again within a test to restart the engine on the same store. The old engine is
// released before the new one opens, and the admission in the options is always replaced by the
// fixture's own.
void ServerTest::OpenEngine(const EngineOptions& options) {
  engine_.reset();
  std::string error;
  EngineOptions admitting = options;
  admitting.admission = admission_;
  engine_ = Engine::Open(store_, admitting, error);
  ASSERT_TRUE(engine_) << error;
}

std::unique_ptr<comm::ServiceSession> ServerTest::NewSession() { return engine_->OpenSession("test"); }

// The session is returned even when the login is refused; the test is then already marked as
// failed.
std::unique_ptr<comm::ServiceSession> ServerTest::LoggedIn(const char* operatorId) {
  std::unique_ptr<comm::ServiceSession> session = NewSession();
  const Answer login = Call(*session, MakeRequest(comm::kFnLogin, {{comm::kTagOperator, operatorId},
                                                                   {comm::kTagPassword, PasswordOf(operatorId)}}));
  EXPECT_EQ(login.end.code, 0) << login.Text();
  return session;
}

Answer ServerTest::Query(comm::ServiceSession& session, const std::string& area, const std::string& sql) {
  return Call(session, MakeRequest(comm::kFnSqlQuery, {{comm::kTagDataArea, area}, {comm::kTagStatement, sql}}));
}

// Each call opens its own writer connection. A failed ASSERT returns from this function only, so
// the calling test goes on.
void ServerTest::Exec(const std::string& sql) {
  std::string error;
  std::unique_ptr<store::Connection> db = store_->OpenWriter(error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->Exec(sql, error)) << error;
}

// Gives the first column of the first row, or an empty string when the query returns nothing.
std::string ServerTest::Scalar(const std::string& sql) {
  const auto rows = Table(sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// Joins the first column of the rows in query order, so rows "a" and "b" give "a,b". Add ORDER BY
// where the order matters.
std::string ServerTest::Joined(const std::string& sql) {
  std::string joined;
  for (const auto& row : Table(sql)) joined += (joined.empty() ? "" : ",") + (row.empty() ? std::string() : row[0]);
  return joined;
}

bool ServerTest::OnPostgres() { return test::SelectedEngine() == test::TestEngine::Postgres; }

std::vector<std::vector<std::string>> ServerTest::Table(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  std::unique_ptr<store::Connection> db = store_->OpenReader(error);
  EXPECT_TRUE(db) << error;
  // Declared after the connection, the query is destroyed before it.
  std::unique_ptr<store::Query> query = db ? db->Prepare(sql, error) : nullptr;
  EXPECT_TRUE(query) << error;
  if (!query) return rows;
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < query->ColumnCount(); ++i) row.emplace_back(query->Text(i));
  }
  // The loop ends both at the last row and on an error, and this check tells them apart. Rows read
  // before an error are still returned.
  EXPECT_NE(step, store::Step::Failed) << query->Error();
  return rows;
}

}  // namespace movara::server::testing
