// End-to-end: an operator script through the installed runner, module and
// back-end, its transcript compared with the expected one and the files it
// wrote with the expected files, byte for byte.
//
// For a script NAME.run beside NAME.jsonl (the transcript):
//   NAME.input/  files put into the runner's working folder first; FILE.sql
//                becomes FILE: the rows of that query on the demo database,
//                columns joined by blanks, GBK, each line ending in CR LF;
//   NAME.files/  every file the script must leave in the working folder,
//                besides its inputs, and nothing else.
// Each script runs on its own copy of one demo database in a fresh working
// folder, so paths in scripts are relative. MOVARA_E2E_UPDATE=1 writes what
// the runs produced as the expected transcripts and files (see README.md).

#include "platform/text/Gbk.h"
#include "server/Database.h"
#include "server/DemoData.h"
#include "server/Operators.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kScripts = MOVARA_E2E_SCRIPTS;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Updating() {
  const char* update = std::getenv("MOVARA_E2E_UPDATE");
  return update != nullptr && std::string(update) == "1";
}

// The files of a folder by name; none when there is no folder.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

// The script names: every NAME.run of the scripts folder.
std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kScripts)) {
    if (entry.path().extension() == ".run") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The rows of `sql` on the database as an input file's lines.
std::string QueryLines(const std::string& database, const std::string& sql) {
  std::string error, lines;
  auto db = movara::server::Database::Open(database, movara::server::Database::Access::ReadOnly, error);
  EXPECT_TRUE(db) << error;
  if (!db) return lines;
  movara::server::Statement stmt = db->Prepare(sql, error);
  EXPECT_TRUE(stmt) << error;
  while (stmt && stmt.Step() == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(stmt.get()); ++column) {
      if (column > 0) lines += ' ';
      lines += stmt.Text(column);
    }
    lines += "\r\n";
  }
  return movara::Utf8ToGbk(lines);
}

// Scripts run by "clerk", who may work on 0101 and 0102 only; every other
// script is run by "demo", who may work on every branch.
const std::set<std::string> kClerkScripts = {"branch_refusal"};

std::string OperatorOf(const std::string& script) { return kClerkScripts.count(script) ? "clerk" : "demo"; }

class EndToEnd : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("movara-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pristine = (dir / "demo.db").string();
    std::string error, branches;
    ASSERT_TRUE(movara::server::CreateDemoDatabase(pristine, 300, 1, error)) << error;
    ASSERT_TRUE(movara::server::AllBranchCodes(pristine, branches, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator(pristine, "demo", kPassword, branches, error)) << error;
    ASSERT_TRUE(movara::server::SetOperator(pristine, "clerk", kPassword, "0101,0102", error)) << error;
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // The runner's transcript and exit status for one script, run in `work`
  // on `database` by `operatorId`.
  static std::string Run(const fs::path& script, const fs::path& work, const std::string& database,
                         const std::string& operatorId, int& status) {
    setenv("MOVARA_PASSWORD", kPassword, 1);
    const std::string command = "cd '" + work.string() + "' && " + std::string(MOVARA_INSTALLED_RUNNER) +
                                " --backend '" + database + "' --operator " + operatorId + " '" + script.string() +
                                "' 2>/dev/null";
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
  static inline std::string pristine;
};

TEST_P(EndToEnd, TranscriptAndFilesMatchTheExpectedOnes) {
  const std::string name = GetParam();
  const fs::path work = dir / name;
  fs::create_directories(work);
  const std::string database = (dir / (name + ".db")).string();
  fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);

  std::map<std::string, std::string> inputs;
  for (const auto& [file, bytes] : FilesIn(kScripts / (name + ".input"))) {
    const fs::path path(file);
    if (path.extension() == ".sql") {
      inputs[path.stem().string()] = QueryLines(database, bytes);
    } else {
      inputs[file] = bytes;
    }
  }
  for (const auto& [file, bytes] : inputs) WriteFile(work / file, bytes);

  int status = -1;
  const std::string transcript = Run(kScripts / (name + ".run"), work, database, OperatorOf(name), status);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> written = FilesIn(work);
  for (const auto& [file, bytes] : inputs) {
    EXPECT_EQ(written[file], bytes) << file << " is an input and must stay as it was";
    written.erase(file);
  }

  const fs::path expectedFiles = kScripts / (name + ".files");
  if (Updating()) {
    WriteFile(kScripts / (name + ".jsonl"), transcript);
    fs::remove_all(expectedFiles);
    if (!written.empty()) fs::create_directories(expectedFiles);
    for (const auto& [file, bytes] : written) WriteFile(expectedFiles / file, bytes);
    return;
  }
  EXPECT_EQ(transcript, ReadFile(kScripts / (name + ".jsonl")));
  const std::map<std::string, std::string> expected = FilesIn(expectedFiles);
  for (const auto& [file, bytes] : expected) {
    const auto found = written.find(file);
    if (found == written.end()) {
      ADD_FAILURE() << file << " was not written";
      continue;
    }
    // GBK shown as UTF-8, so that a difference reads as text.
    EXPECT_EQ(movara::GbkToUtf8(found->second), movara::GbkToUtf8(bytes)) << file;
    EXPECT_EQ(found->second, bytes) << file << " differs byte for byte";
  }
  for (const auto& [file, bytes] : written) EXPECT_TRUE(expected.count(file)) << file << " was not expected";
}

INSTANTIATE_TEST_SUITE_P(Scripts, EndToEnd, testing::ValuesIn(ScriptNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
