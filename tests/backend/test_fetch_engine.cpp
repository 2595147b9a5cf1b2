// The fetch against the real engine on a small database, over both
// transports, on the engine the environment selects.

#include "FetchProbe.h"
#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CustomerFields.h"
#include "panel/CandidateStatement.h"
#include "panel/CustomerStatement.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/record/StdRecord.h"
#include "server/Engine.h"
#include "server/Operators.h"
#include "server/demo/DemoData.h"
#include "tests/support/CandidateAccounts.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace movara;

// Runs the fetch end to end on a fresh database, once with the engine called in this process and
// once through a TCP listener on the local host. SetUp builds the chain from database to engine,
// transport, logged-in channel and dialog; TearDown takes it down from the client's end. A test
// hands a statement to Fetch, then looks at the record set, the messages the probe collected and
// the channel's time-out. The expected rows depend on the accounts loaded in SetUp and on the two
// branches granted to its operator.
enum class Link { InProcess, Tcp };
// googletest finds this through argument-dependent lookup and prints the word instead of the
// enum's number.
void PrintTo(Link link, std::ostream* out) { *out << (link == Link::Tcp ? "tcp" : "in-process"); }

class EngineFetch : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("movara-fetch-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // A parameterised test's name has a slash before its suffix, so `dir` is two levels deep and
    // needs the call that also makes the parents.
    fs::create_directories(dir);
    std::string error;
    location = test::NewLocation(dir, "fetch", error);
    ASSERT_FALSE(location.empty()) << error;
    const std::string& path = location;
    ASSERT_TRUE(server::CreateDemoDatabase(path, 50, 1, error)) << error;
    ASSERT_TRUE(test::ExecOn(path, CandidateAccountsSql(), error)) << error;
    // Branch 0201 is left out of the grant on purpose: the row counts below (10 accounts) hold
    // only while its account stays hidden from "op".
    ASSERT_TRUE(server::SetOperator(path, "op", "secret", "0101,0102", error)) << error;
    // The fetch is tried with statements of every size the module never
    // builds: the engine takes any statement the branch filter passes.
    server::EngineOptions options;
    options.admission = server::Admission::FilterOnly;
    engine = server::Engine::Open(path, options, error);
    ASSERT_TRUE(engine) << error;

    std::unique_ptr<comm::Transport> transport;
    if (GetParam() == Link::Tcp) {
      listener = std::make_unique<comm::TcpListener>(engine);
      // Port 0 lets the system pick a free port; Port() below tells the client which one, so the
      // listener has to start first.
      ASSERT_TRUE(listener->Start("127.0.0.1:0", error)) << error;
      transport = std::make_unique<comm::TcpTransport>("127.0.0.1", listener->Port());
    } else {
      transport = std::make_unique<comm::InProcessTransport>(engine, "test");
    }
    comm = std::make_unique<CCustomFix>(std::move(transport));
    ASSERT_TRUE(comm->Login("op", "secret")) << comm->GetErrMsg();
    // Any value other than the fetch's own would do: ExpectChannelRestored looks for this 9 after
    // a fetch has changed the time-out.
    comm->SetTimeOut(9);
    probe = std::make_unique<ChannelProbe>(*comm);
    owner = std::make_unique<CTesselDialog>(0);
    owner->SetPrompter(probe.get());
    host.comm = comm.get();
  }
  void TearDown() override {
    // The channel goes before the listener it may be connected to, and both before the fixture's
    // hold on the engine, so that the database is dropped after its users are released.
    comm.reset();
    listener.reset();
    engine.reset();
    // TearDown also runs when an ASSERT in SetUp failed, so the location may still be empty here.
    if (!location.empty()) test::DropLocation(location);
    fs::remove_all(dir);
  }
  // "structure" and "data" are the two failure texts handed to the fetch, short so that a message
  // shown by it is easy to recognise.
  bool Fetch(const std::string& statement, CMemRecord& target, const char* area = "ACCOUNT") {
    return FetchSqlIntoRecord(host, owner.get(), area, statement.c_str(), target, "structure", "data");
  }
  void ExpectChannelRestored() {
    EXPECT_EQ(comm->GetTimeOut(), 9);
    EXPECT_FALSE(comm->GetAsyncAns());
  }

  fs::path dir;
  std::string location;
  std::shared_ptr<server::Engine> engine;
  std::unique_ptr<comm::TcpListener> listener;
  backend::HostLink host{nullptr, nullptr, "Movara", 31031};
  std::unique_ptr<CCustomFix> comm;
  std::unique_ptr<ChannelProbe> probe;
  // Declared after `probe`, so destroyed before it: the dialog was given a bare pointer to the
  // prompter.
  std::unique_ptr<CTesselDialog> owner;
};

// Walks the record's own cursor and leaves it at the end; a later read has to name its row, as
// GetString("KHXM", 0) does below.
std::vector<std::string> Column(CMemRecord& record, const char* field) {
  std::vector<std::string> values;
  for (record.GoTop(); !record.Eof(); record.Skip(1)) values.push_back(record.GetString(field));
  return values;
}

TEST_P(EngineFetch, CandidateStatementArrivesTypedAndInGbk) {
  CMemRecord rows;
  // The order is fixed here because the rows are compared as a list and row 0 is read by number.
  ASSERT_TRUE(Fetch(BuildCandidateStatement(1, "0101", "GSYH,JSYH", "RMB") + " ORDER BY B.YHDM", rows));
  EXPECT_TRUE(probe->shown.empty());
  const auto& fields = rows.Layout().fields;
  std::string structure;
  for (const auto& f : fields) {
    // The type's enum value is itself the letter of the definition syntax. A text field adds its
    // width and a real one width and decimals, so SRYE with 14 and 2 becomes "SRYE[R14.2]".
    structure += (structure.empty() ? "" : ",") + f.name + "[" + static_cast<char>(f.type);
    if (f.type == FieldType::Text) structure += std::to_string(f.width);
    if (f.type == FieldType::Real) structure += std::to_string(f.width) + "." + std::to_string(f.decimals);
    structure += "]";
  }
  EXPECT_EQ(structure, "KHH[C12],KHXM[C16],ZJZH[C14],SRYE[R14.2],YHZH[C32],YYB[C4]");
  // Closed, other currency, migrated (beside a NULL correspondence) and
  // other-branch accounts are out; two arrangements give two rows. 億 has
  // "|" as its second GBK byte.
  EXPECT_EQ(Column(rows, "YHZH"), (std::vector<std::string>{"6222000011112222", "6227000033334444"}));
  // The store hands out UTF-8 and the record set holds GBK, so these four bytes also prove the
  // conversion on the way.
  EXPECT_EQ(rows.GetString("KHXM", 0), "\xD5\xC5\x83\x7C");  // 张億
  EXPECT_DOUBLE_EQ(rows.GetDouble("SRYE", 0), 1234.5);
  ExpectChannelRestored();
}

TEST_P(EngineFetch, AnswerOfManyPackagesArrivesWhole) {
  // The operator's ten account rows (the account of branch 0201 is not his)
  // joined five times: 100000 rows, far more than one package.
  CMemRecord rows;
  // No join condition, so the count is 10 to the fifth power. The branch filter must act on every
  // one of the five aliases: one that let an eleventh account through would already give 110000
  // rows.
  ASSERT_TRUE(Fetch("SELECT A.ZJZH FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D, tZJZH E", rows))
      << (probe->shown.empty() ? "" : probe->shown[0].text);
  EXPECT_EQ(rows.GetCount(), 100000);
  ExpectChannelRestored();
}

TEST_P(EngineFetch, RefusedStatementShowsTheBackEndsTextAndTheNextRequestWorks) {
  CMemRecord rows;
  EXPECT_FALSE(Fetch("DELETE FROM tZJZH", rows));
  ASSERT_EQ(probe->shown.size(), 1u);
  EXPECT_LT(comm->GetCode(), 0);
  EXPECT_EQ(probe->shown[0].text, comm->GetErrMsg());
  ExpectChannelRestored();

  // The same channel is used again, so a refusal must not leave it unusable; the ten rows also
  // show that the DELETE removed nothing.
  CMemRecord again;
  EXPECT_TRUE(Fetch("SELECT ZJZH FROM tZJZH", again));
  EXPECT_EQ(again.GetCount(), 10);
}

TEST_P(EngineFetch, EmptyAnswerLeavesADefinedEmptySet) {
  CMemRecord rows;
  ASSERT_TRUE(Fetch(BuildCandidateStatement(1, "0101", "XYYH", "RMB"), rows));
  // An answer without rows still brings its structure, so the fetch succeeds and the caller can
  // use the fields.
  EXPECT_TRUE(rows.IsDefined());
  EXPECT_EQ(rows.GetCount(), 0);
  EXPECT_TRUE(probe->shown.empty());
}

// The codes `first` (comma-separated) and as many made-up ones after
// them as make `count` in all; the made-up ones name nothing.
std::string Padded(const std::string& first, size_t count, const char* prefix) {
  std::string codes = first;
  // Numbering goes on from the codes already there: Padded("0101", 3, "9") gives "0101,91,92". A
  // list already long enough comes back unchanged, as "1,2,3" does for a count of 1.
  for (size_t i = CodeItems(first).size(); i < count; ++i) codes += "," + std::string(prefix) + std::to_string(i);
  return codes;
}

// Each padded statement is run beside its short form and must give as many rows, so no row count
// of the demo data is written down here.
TEST_P(EngineFetch, EveryStatementThePanelAndTheWritersBuildIsAnsweredWhateverTheLengthOfItsLists) {
  // Lists of one code up to past the length from which PostgreSQL hashes
  // an IN list (9): the made-up codes add no row.
  for (size_t length : {1u, 8u, 9u, 40u}) {
    SCOPED_TRACE(length);
    const std::string branches = Padded("0101", length, "9");
    const std::string banks = Padded("GSYH", length, "X");
    struct Built {
      const char* what;
      std::string sql;
      const char* area;
      std::string same;  // the statement with its shortest lists
    };
    std::vector<Built> built = {
        {"mode 1", BuildCandidateStatement(1, branches, banks, "RMB"), "ACCOUNT",
         BuildCandidateStatement(1, "0101", "GSYH", "RMB")},
        {"mode 2", BuildCandidateStatement(2, branches, banks, "RMB"), "ACCOUNT",
         BuildCandidateStatement(2, "0101", "GSYH", "RMB")},
        {"mode 2 without old banks", BuildCandidateStatement(2, branches, "", "RMB"), "ACCOUNT",
         BuildCandidateStatement(2, "0101", "", "RMB")},
        {"a bank account", BuildBankAccountStatement("000100000001", "00010000000101", "RMB", banks), "ACCOUNT",
         BuildBankAccountStatement("000100000001", "00010000000101", "RMB", "GSYH")},
    };
    const std::string risks = SqlCodeList(Padded("1,2,3", length, "R"));
    // The builder returns a list of statements, and each one is fetched.
    for (const std::string& statement :
         BuildCustomerStatements(customer::kColumns, SqlCodeList(branches), risks, {})) {
      built.push_back({"customers of the branches", statement, "CUSTOMER",
                       BuildCustomerStatements(customer::kColumns, "'0101'", SqlCodeList("1,2,3"), {}).front()});
    }
    std::vector<std::string> numbers = {SqlLiteral("000100000001"), SqlLiteral("000100000002")};
    while (numbers.size() < length) numbers.push_back(SqlLiteral("9" + std::to_string(numbers.size())));
    const std::vector<std::string> shortList(numbers.begin(), numbers.begin() + std::min<size_t>(2, length));
    built.push_back({"customers by number", BuildCustomerStatements(customer::kIcbcColumns, "", {}, numbers).front(),
                     "CUSTOMER", BuildCustomerStatements(customer::kIcbcColumns, "", {}, shortList).front()});
    for (const Built& b : built) {
      SCOPED_TRACE(b.what);
      CMemRecord rows, same;
      // The probe gathers messages over the whole test, so the newest one belongs to this
      // statement.
      ASSERT_TRUE(Fetch(b.sql, rows, b.area)) << (probe->shown.empty() ? "" : probe->shown.back().text);
      ASSERT_TRUE(Fetch(b.same, same, b.area));
      EXPECT_EQ(rows.GetCount(), same.GetCount());
    }
  }
  EXPECT_TRUE(probe->shown.empty());
}

// Test names may hold only letters, digits and underscores, so the "in-process" of PrintTo cannot
// serve here.
INSTANTIATE_TEST_SUITE_P(BothTransports, EngineFetch, testing::Values(Link::InProcess, Link::Tcp),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "InProcess"; });

}  // namespace
