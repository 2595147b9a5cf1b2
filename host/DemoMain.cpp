// movara-host: until the desktop lands, the main job runs the branch-mode
// candidate statement through the module's fetch, in-process on the
// embedded database, and prints what it read.

#include "backend/FetchSqlIntoRecord.h"
#include "module/Globals.h"
#include "panel/CandidateStatement.h"
#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"
#include "server/DemoData.h"
#include "server/Engine.h"
#include "server/Operators.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using movara::GbkToUtf8;
using movara::Utf8ToGbk;

// Size and seed take effect only when the database file is created; changing them leaves an
// existing file as it is.
constexpr int64_t kDemoCustomers = 2000;
constexpr uint64_t kDemoSeed = 1;
constexpr int kRowsShown = 10;

struct Options {
  std::string database;
  std::string operatorId = "demo";
};

// Takes "--db FILE" and "--operator ID" as two arguments each; the "=" form is not accepted here.
// False becomes exit status 2 in main.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--db" || arg == "--operator") && i + 1 < argc) {
      (arg == "--db" ? options.database : options.operatorId) = argv[++i];
    } else {
      std::cerr << "movara-host: unknown argument " << arg << "\n";
      return false;
    }
  }
  if (options.database.empty()) {
    std::cerr << "usage: movara-host --db FILE [--operator ID]   (password from MOVARA_PASSWORD)\n";
    return false;
  }
  return true;
}

// An existing file is used as it stands: no data is added and the operator's password is not set
// again, so the login in main is checked against what the file already holds.
bool EnsureDemoDatabase(const Options& options, const std::string& password) {
  if (std::filesystem::exists(options.database)) return true;
  std::cout << "Creating the demo database " << options.database << " ...\n";
  // The order matters: the data must exist before its branch codes can be read, and those codes
  // are then granted to the operator. The chain stops at the first failure, whose reason is in
  // `error`.
  std::string error, branches;
  if (!movara::server::CreateDemoDatabase(options.database, kDemoCustomers, kDemoSeed, error) ||
      !movara::server::AllBranchCodes(options.database, branches, error) ||
      !movara::server::SetOperator(options.database, options.operatorId, password, branches, error)) {
    std::cerr << "movara-host: " << error << "\n";
    return false;
  }
  return true;
}

// The operator's permitted branches, as the panel asks for them.
std::string PermittedBranches(CCustomFix& comm) {
  // Each pass overwrites the string, so the last value read is returned. With no item it stays
  // empty, which main reports as an operator without a branch.
  std::string branches;
  comm.CreateHead(movara::comm::kFnPermittedBranches);
  while (comm.More()) branches = comm.GetItem(movara::comm::kTagBranches);
  return branches;
}

// Codes of a one-column record set, joined by ",".
std::string JoinColumn(CMemRecord& record, const char* field) {
  std::string joined;
  // The comma goes in front of each code but the first, so rows "01" and "02" give "01,02", and an
  // empty record set gives an empty string.
  for (record.GoTop(); !record.Eof(); record.Skip(1)) {
    if (!joined.empty()) joined += ',';
    joined += record.GetString(field);
  }
  return joined;
}

// Prints the full row count, the field names and then at most kRowsShown rows, tab-separated. With
// 25 rows the first line says 25 and ten rows follow.
void PrintRows(CMemRecord& rows) {
  const auto& fields = rows.Layout().fields;
  std::cout << rows.GetCount() << " rows\n";
  for (size_t i = 0; i < fields.size(); ++i) std::cout << (i ? "\t" : "") << GbkToUtf8(fields[i].name);
  std::cout << "\n";
  // GetStringAt takes the column first and the row second. Names and values are GBK in the record
  // and are converted for the terminal.
  for (int row = 0; row < rows.GetCount() && row < kRowsShown; ++row) {
    for (size_t i = 0; i < fields.size(); ++i)
      std::cout << (i ? "\t" : "") << GbkToUtf8(rows.GetStringAt(static_cast<int>(i), row));
    std::cout << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  // An unset and an empty variable are treated alike. The test comes before EnsureDemoDatabase, so
  // a missing password leaves no new file behind.
  const char* password = std::getenv("MOVARA_PASSWORD");
  if (password == nullptr || *password == '\0') {
    std::cerr << "movara-host: set MOVARA_PASSWORD to the operator's password\n";
    return 2;
  }
  if (!EnsureDemoDatabase(options, password)) return 1;

  std::string error;
  auto engine = movara::server::Engine::Open(options.database, {}, error);
  if (!engine) {
    std::cerr << "movara-host: " << error << "\n";
    return 1;
  }
  CCustomFix comm(std::make_unique<movara::comm::InProcessTransport>(engine, "in-process"));
  if (!comm.Login(options.operatorId, password)) {
    std::cerr << "movara-host: " << GbkToUtf8(comm.GetErrMsg()) << "\n";
    return 1;
  }
  // The fetches below are handed no channel, so the global is set once the login has succeeded and
  // before the first of them.
  g_pComm = &comm;

  movara::ui::StreamPrompter prompter(std::cerr);
  CTesselDialog owner(&prompter);

  const std::string branches = PermittedBranches(comm);
  if (branches.empty()) {
    std::cerr << "movara-host: operator " << options.operatorId << " may work on no branch\n";
    return 1;
  }
  // Two fetches depend on each other: the distinct codes read here are joined and become an input
  // of the candidate statement. The failure messages are passed in GBK, the encoding of the
  // module's texts.
  CMemRecord banks;
  if (!FetchSqlIntoRecord(&owner, "ACCOUNT", "SELECT DISTINCT YHDM FROM tYZZZDY ORDER BY YHDM", banks,
                          Utf8ToGbk("读取银行代码结构信息失败").c_str(), Utf8ToGbk("读取银行代码数据失败").c_str()))
    return 1;
  const std::string oldBanks = JoinColumn(banks, "YHDM");

  const std::string statement = BuildCandidateStatement(1, branches, oldBanks, "RMB");
  std::cout << "Branches " << branches << ", former banks " << oldBanks << ", currency RMB\n";
  CMemRecord candidates;
  if (!FetchSqlIntoRecord(&owner, "ACCOUNT", statement.c_str(), candidates,
                          Utf8ToGbk("读取tZJZH结构信息失败").c_str(), Utf8ToGbk("读取tZJZH数据失败").c_str()))
    return 1;
  PrintRows(candidates);
  // comm is a local of main and is destroyed at the return, so the global lets go of it first.
  g_pComm = nullptr;
  return 0;
}
