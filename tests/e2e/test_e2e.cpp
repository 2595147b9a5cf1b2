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

#include "tests/e2e/E2eHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

const fs::path kScripts = MOVARA_E2E_SCRIPTS;

// The script names: every NAME.run of the scripts folder.
std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kScripts)) {
    if (entry.path().extension() == ".run") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Scripts run by "clerk", who may work on 0101 and 0102 only; every other
// script is run by "demo", who may work on every branch.
const std::set<std::string> kClerkScripts = {"branch_refusal"};

std::string OperatorOf(const std::string& script) { return kClerkScripts.count(script) ? "clerk" : "demo"; }

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, TranscriptAndFilesMatchTheExpectedOnes) {
  const std::string name = GetParam();
  const fs::path work = FreshFolder(name);
  const std::string database = FreshDatabase(name);
  const Files inputs = PutInputs(kScripts, name, database, work);

  const ScriptRun run = RunScript(kScripts / (name + ".run"), work, database, OperatorOf(name));
  Files written = FilesIn(work);
  for (const auto& [file, bytes] : inputs) {
    EXPECT_EQ(written[file], bytes) << file << " is an input and must stay as it was";
    written.erase(file);
  }
  ExpectRecorded(kScripts, name, run, written, true);
}

INSTANTIATE_TEST_SUITE_P(Scripts, EndToEnd, testing::ValuesIn(ScriptNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
