// End-to-end: an operator script through the installed runner, module and
// back-end, its transcript compared with the expected one.

#include "server/DemoData.h"
#include "server/Operators.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A script and the operator who runs it: "demo" may work on every branch,
// "clerk" on 0101 and 0102.
struct Script {
  const char* name;
  const char* operatorId;
};

// Names the case in test listings.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

class EndToEnd : public testing::TestWithParam<Script> {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("movara-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    database = (dir / "demo.db").string();
    std::string error, branches;
    ASSERT_TRUE(movara::server::CreateDemoDatabase(database, 300, 1, error)) << error;
    ASSERT_TRUE(movara::server::AllBranchCodes(database, branches, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator(database, "demo", kPassword, branches, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator(database, "clerk", kPassword, "0101,0102", error)) << error;
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // The runner's transcript and exit status for one script.
  static std::string Run(const fs::path& script, const char* operatorId, int& status) {
    setenv("MOVARA_PASSWORD", kPassword, 1);
    const std::string command = std::string(MOVARA_INSTALLED_RUNNER) + " --backend '" + database + "' --operator " +
                                operatorId + " '" + script.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t got;
      while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
      status = pclose(pipe);
    }
    unsetenv("MOVARA_PASSWORD");
    return output;
  }

  static constexpr char kPassword[] = "e2e-password";
  static inline fs::path dir;
  static inline std::string database;
};

TEST_P(EndToEnd, TranscriptMatchesTheExpectedOne) {
  const fs::path scripts = MOVARA_E2E_SCRIPTS;
  int status = -1;
  const std::string name = GetParam().name;
  const std::string transcript = Run(scripts / (name + ".run"), GetParam().operatorId, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(transcript, ReadFile(scripts / (name + ".jsonl")));
}

INSTANTIATE_TEST_SUITE_P(Scripts, EndToEnd,
                         testing::Values(Script{"panel_setup", "demo"}, Script{"query_mode1", "demo"},
                                         Script{"query_mode2", "demo"}, Script{"single_customer", "demo"},
                                         Script{"delete", "demo"}, Script{"branch_refusal", "clerk"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
