/*
 * Gives each end-to-end test its own database and working folder, runs a script there and compares
 * or records the outcome. One Workspace builds a demo database on the first request and hands out
 * copies of it. A test takes a fresh folder and database, puts the inputs in, runs the script, and
 * passes the transcript, exit status and files left to ExpectRecorded. The order matters:
 * FreshFolder empties the folder, so it has to come before PutInputs, and a .sql input is queried
 * from the database before the script can change it.
 */
#include "tests/e2e/E2eHarness.h"

#include "platform/text/Gbk.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace e2e {

namespace {

constexpr char kPassword[] = "e2e-password";

// The folder of this program's runs, with the demo back-end they copy (on
// the engine the environment selects): made on first use, removed with
// every copy when the program ends.
class Workspace : public ::testing::Environment {
 public:
  Workspace() : m_folder(fs::temp_directory_path() / ("movara-e2e-" + std::to_string(::getpid()))) {}

  const fs::path& Folder() {
    if (!m_made) {
      // The process id in the name may have served an earlier program, so leftovers are cleared
      // once, before anything is put there.
      fs::remove_all(m_folder);
      fs::create_directories(m_folder);
      m_made = true;
    }
    return m_folder;
  }

  const std::string& Pristine() {
    if (m_pristine.empty()) {
      std::string error, branches;
      // Keep notes the location before the database is filled, so TearDown also drops one whose
      // creation failed halfway. m_pristine is set only on success; otherwise a later call tries
      // again.
      const std::string path = Keep(movara::test::NewLocation(Folder(), "demo", error));
      const bool made = !path.empty() && movara::server::CreateDemoDatabase(path, 300, 1, error) &&
                        movara::server::AllBranchCodes(path, branches, error) &&
                        movara::server::SetOperator(path, "demo", kPassword, branches, error) &&
                        movara::server::SetOperator(path, "clerk", kPassword, "0101,0102", error);
      EXPECT_TRUE(made) << error;
      if (made) m_pristine = path;
    }
    return m_pristine;
  }

  // A copy of the pristine database for the run called `name`; empty,
  // the test failed, when there is none.
  std::string Copy(const std::string& name) {
    const std::string& pristine = Pristine();
    if (pristine.empty()) return {};
    std::string error;
    const std::string copy = Keep(movara::test::CopyLocation(pristine, Folder(), name, error));
    EXPECT_FALSE(copy.empty()) << error;
    return copy;
  }

  void TearDown() override {
    for (const std::string& location : m_locations) movara::test::DropLocation(location);
    if (m_made) fs::remove_all(m_folder);
  }

 private:
  // Returns a reference to the argument when it is empty, else to the element just added, which
  // the next Keep may move; callers copy it at once.
  const std::string& Keep(const std::string& location) {
    return location.empty() ? location : m_locations.emplace_back(location);
  }

  std::vector<std::string> m_locations;
  fs::path m_folder;
  bool m_made = false;
  std::string m_pristine;
};

// gtest owns it and tears it down after the last test.
Workspace* const g_workspace = static_cast<Workspace*>(::testing::AddGlobalTestEnvironment(new Workspace));

// The rows of `sql` on the database as an input file's lines.
std::string QueryLines(const std::string& database, const std::string& sql) {
  std::string error, lines;
  movara::test::TextRows rows;
  EXPECT_TRUE(movara::test::RowsOf(database, sql, rows, error)) << error;
  for (const std::vector<std::string>& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      if (column > 0) lines += ' ';
      lines += row[column];
    }
    lines += "\r\n";
  }
  return movara::Utf8ToGbk(lines);
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as empty, so a missing transcript shows up as a difference
  // from an empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Files FilesIn(const fs::path& folder) {
  Files files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

bool Updating() {
  const char* update = std::getenv("MOVARA_E2E_UPDATE");
  return update != nullptr && std::string(update) == "1";
}

std::string FreshDatabase(const std::string& name) { return g_workspace->Copy(name); }

fs::path FreshFolder(const std::string& name) {
  const fs::path work = g_workspace->Folder() / name;
  fs::remove_all(work);
  fs::create_directories(work);
  return work;
}

Files PutInputs(const fs::path& folder, const std::string& name, const std::string& database, const fs::path& work) {
  Files inputs;
  for (const auto& [file, bytes] : FilesIn(folder / (name + ".input"))) {
    const fs::path path(file);
    if (path.extension() == ".sql") {
      // stem() drops only the last extension: codes.txt.sql fills codes.txt, replacing a plain
      // codes.txt, which sorts earlier.
      inputs[path.stem().string()] = QueryLines(database, bytes);
    } else {
      inputs[file] = bytes;
    }
  }
  for (const auto& [file, bytes] : inputs) WriteFile(work / file, bytes);
  return inputs;
}

ScriptRun RunScript(const fs::path& script, const fs::path& work, const std::string& database, const std::string& operatorId) {
  setenv("MOVARA_PASSWORD", kPassword, 1);
  // A shell reads this line: the quoted paths may hold blanks but no single quote, and operatorId
  // must be one plain word. After the cd, a relative script path would be looked up from work.
  const std::string command = "cd '" + work.string() + "' && " + std::string(MOVARA_INSTALLED_RUNNER) +
                              " --backend '" + database + "' --operator " + operatorId + " '" + script.string() +
                              "' 2>/dev/null";
  ScriptRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.transcript.append(buffer, got);
    // pclose gives a wait status, not the bare exit code: exit 1 arrives as 256. When popen fails,
    // status stays -1 and ExpectRecorded reports it.
    run.status = pclose(pipe);
  }
  unsetenv("MOVARA_PASSWORD");
  return run;
}

void ExpectRecorded(const fs::path& folder, const std::string& name, const ScriptRun& run, const Files& written, bool record) {
  EXPECT_EQ(run.status, 0) << name << " did not run to its end";
  const fs::path expectedFiles = folder / (name + ".files");
  if (Updating()) {
    if (!record) return;
    WriteFile(folder / (name + ".jsonl"), run.transcript);
    // Old files go first, so that one the script no longer writes does not stay expected. With
    // nothing written no folder is made, which FilesIn reads back as no files.
    fs::remove_all(expectedFiles);
    if (!written.empty()) fs::create_directories(expectedFiles);
    for (const auto& [file, bytes] : written) WriteFile(expectedFiles / file, bytes);
    return;
  }
  EXPECT_EQ(run.transcript, ReadFile(folder / (name + ".jsonl"))) << name;
  const Files expected = FilesIn(expectedFiles);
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
  // The loop above finds expected files that are missing or differ; this one finds extra ones, so
  // both sets of names must agree.
  for (const auto& [file, bytes] : written) EXPECT_TRUE(expected.count(file)) << file << " was not expected";
}

}  // namespace e2e
