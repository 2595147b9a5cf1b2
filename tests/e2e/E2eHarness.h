#pragma once
// What the end-to-end tests share: the demo back-end every run starts from,
// a run of an operator script through the installed runner, its inputs,
// and the comparison of a run with what was recorded for it (or, with
// MOVARA_E2E_UPDATE=1, the recording).

#include <filesystem>
#include <map>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // by file name

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
// The files of a folder; none when there is no folder.
Files FilesIn(const fs::path& folder);
bool Updating();

// A copy of the demo back-end (300 customers, seed 1; "demo" may work on
// every branch, "clerk" on 0101 and 0102), made once per test program on
// the engine the environment selects, for the run called `name` (its
// location: a file or a postgresql:// URI); and a fresh working folder
// for it.
std::string FreshDatabase(const std::string& name);
fs::path FreshFolder(const std::string& name);

// Puts the inputs of the script `folder/NAME.run` (NAME.input/, a FILE.sql
// made into FILE from `database`) into `work`; gives them back.
Files PutInputs(const fs::path& folder, const std::string& name, const std::string& database, const fs::path& work);

struct ScriptRun {
  std::string transcript;
  int status = -1;
};
// The installed runner carrying out `script` in `work` on `database`.
ScriptRun RunScript(const fs::path& script, const fs::path& work, const std::string& database, const std::string& operatorId);

// Expects `run` to be what is recorded beside `folder/NAME.run`: its exit
// status 0, the transcript NAME.jsonl, and `written` (the files it left,
// inputs apart) exactly the files of NAME.files/. In update mode, when
// `record`, writes them there instead.
void ExpectRecorded(const fs::path& folder, const std::string& name, const ScriptRun& run, const Files& written, bool record);

}  // namespace e2e
