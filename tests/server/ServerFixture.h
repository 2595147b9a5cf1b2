#pragma once
// A demo database per test (copied from one made per test binary), an
// Engine over it, and helpers to send requests and read whole answers. The
// database is reached through the storage seam's factory, by its location
// alone; ServerFixture.cpp is the one place that knows how the tests'
// databases are made and copied.

#include "platform/comm/Message.h"
#include "platform/comm/Service.h"
#include "platform/record/FieldDef.h"
#include "server/Engine.h"
#include "server/store/Store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace movara::server::testing {

// Operators of the demo database (passwords as tests know them).
inline constexpr const char* kAllBranchesOperator = "op";
inline constexpr const char* kAllBranchesPassword = "pw-all-branches";
inline constexpr const char* kOneBranchOperator = "op0101";  // branch 0101 only
inline constexpr const char* kOneBranchPassword = "pw-one-branch";
inline constexpr const char* kNoBranchOperator = "nobody";   // no branch at all
inline constexpr const char* kNoBranchPassword = "pw-no-branch";
inline constexpr int64_t kDemoCustomers = 200;
inline constexpr uint64_t kDemoSeed = 42;

struct Answer {
  std::vector<comm::Package> packages;
  comm::Outcome end;
  std::string Text() const;  // end.message in UTF-8
};

// A request whose text fields are given in UTF-8 (sent as GBK).
comm::Request MakeRequest(int32_t function, std::initializer_list<std::pair<int32_t, std::string>> texts);
// Reads the whole answer.
Answer Call(comm::ServiceSession& session, const comm::Request& request);
// The UTF-8 text of a package field; "" when absent.
std::string FieldText(const comm::Package& package, int32_t tag);

// A streamed answer (400001, dictionary) taken apart.
struct Rows {
  std::string structure;  // GBK
  RecordLayout layout;
  std::vector<std::string> rows;  // bytes of each row
  std::string Text(size_t row, const std::string& field) const;  // UTF-8
  double Real(size_t row, const std::string& field) const;
  int32_t Integer(size_t row, const std::string& field) const;
  const FieldDef& Field(const std::string& field) const;
};
// Fails the test (and returns false) unless the answer is a structure
// package followed by whole-row packages and code 0.
::testing::AssertionResult ParseRows(const Answer& answer, Rows& rows);

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine over this test's copy of the demo database, admitting the
  // statements of request 400001 as `admission_` says, whatever
  // `options.admission` holds.
  void OpenEngine(const EngineOptions& options = {});
  std::unique_ptr<comm::ServiceSession> NewSession();
  std::unique_ptr<comm::ServiceSession> LoggedIn(const char* operatorId = kAllBranchesOperator);
  Answer Query(comm::ServiceSession& session, const std::string& area, const std::string& sql);

  // Direct access to the test's database, for crafted rows and checks.
  void Exec(const std::string& sql);
  std::string Scalar(const std::string& sql);  // first column of the first row, "" when none or NULL
  std::vector<std::vector<std::string>> Table(const std::string& sql);  // every row, NULL as ""
  std::string Joined(const std::string& sql);  // the first column of every row, joined by ","
  // The engine the test's database is on (tests/support/TestDatabases.h).
  static bool OnPostgres();
  // The test's database behind the seam.
  store::Store& Database();

  std::filesystem::path directory_;  // the test's own folder
  std::string path_;                 // the test's database, as store::OpenStore takes it
  std::shared_ptr<Engine> engine_;
  // The engine tests try the walls behind the gate (the branch filter, the
  // guard, the bounds) with statements the module never builds; tests of
  // the gate set another admission before SetUp.
  Admission admission_ = Admission::FilterOnly;

 private:
  std::shared_ptr<store::Store> store_;
};

}  // namespace movara::server::testing
