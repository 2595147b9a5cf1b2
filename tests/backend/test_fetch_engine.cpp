// The fetch against the real engine on a small database, over both
// transports.

#include "FetchProbe.h"
#include "backend/FetchSqlIntoRecord.h"
#include "module/Globals.h"
#include "panel/CandidateStatement.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/record/StdRecord.h"
#include "server/Database.h"
#include "server/Engine.h"
#include "server/Operators.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace movara;

// UTF-8 in the database; 億 has "|" as its second GBK byte.
const char8_t kFixture[] = u8R"(
INSERT INTO tJGGL VALUES ('0001', 'HQ', ''), ('0101', 'B1', '0001'), ('0102', 'B2', '0001');
INSERT INTO tZJZH VALUES
  ('000100000001', '10000001', '张億', '0101', 'RMB', 1234.5, 0),
  ('000100000002', '10000002', 'Li', '0101', 'RMB', 0, 0),
  ('000100000003', '10000003', 'Closed', '0101', 'RMB', 5, 3),
  ('000100000004', '10000004', 'Dollar', '0101', 'USD', 5, 0),
  ('000100000005', '10000005', 'Migrated', '0101', 'RMB', 5, 0),
  ('000200000006', '10000006', 'Elsewhere', '0102', 'RMB', 5, 0);
INSERT INTO tYZZZDY VALUES
  ('10000001', '000100000001', 'RMB', 'GSYH', '6222000011112222'),
  ('10000001', '000100000001', 'RMB', 'JSYH', '6227000033334444'),
  ('10000002', '000100000002', 'RMB', 'ZSYH', '6225000055556666'),
  ('10000003', '000100000003', 'RMB', 'GSYH', '1'),
  ('10000004', '000100000004', 'USD', 'GSYH', '2'),
  ('10000005', '000100000005', 'RMB', 'GSYH', '3'),
  ('10000006', '000200000006', 'RMB', 'GSYH', '4');
INSERT INTO tCGZHDY (ZJZH, KHH, YHDM) VALUES ('000100000005', '10000005', 'GSYH'), (NULL, NULL, 'GSYH');
)";

enum class Link { InProcess, Tcp };
void PrintTo(Link link, std::ostream* out) { *out << (link == Link::Tcp ? "tcp" : "in-process"); }

class EngineFetch : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("movara-fetch-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "firm.db").string();
    std::string error;
    {
      auto db = server::Database::Open(path, server::Database::Access::Create, error);
      ASSERT_TRUE(db) << error;
      ASSERT_TRUE(server::ApplySchema(*db, error)) << error;
      ASSERT_TRUE(db->Exec(reinterpret_cast<const char*>(kFixture), error)) << error;
    }
    ASSERT_TRUE(server::SetOperator(path, "op", "secret", "0101", error)) << error;
    engine = server::Engine::Open(path, {}, error);
    ASSERT_TRUE(engine) << error;

    std::unique_ptr<comm::Transport> transport;
    if (GetParam() == Link::Tcp) {
      listener = std::make_unique<comm::TcpListener>(engine);
      ASSERT_TRUE(listener->Start("127.0.0.1:0", error)) << error;
      transport = std::make_unique<comm::TcpTransport>("127.0.0.1", listener->Port());
    } else {
      transport = std::make_unique<comm::InProcessTransport>(engine, "test");
    }
    comm = std::make_unique<CCustomFix>(std::move(transport));
    ASSERT_TRUE(comm->Login("op", "secret")) << comm->GetErrMsg();
    comm->SetTimeOut(9);
    probe = std::make_unique<ChannelProbe>(*comm);
    owner = std::make_unique<CTesselDialog>(0);
    owner->SetPrompter(probe.get());
    g_pComm = comm.get();
  }
  void TearDown() override {
    g_pComm = nullptr;
    comm.reset();
    listener.reset();
    engine.reset();
    fs::remove_all(dir);
  }
  bool Fetch(const std::string& statement, CMemRecord& target) {
    return FetchSqlIntoRecord(owner.get(), "ACCOUNT", statement.c_str(), target, "structure", "data");
  }
  void ExpectChannelRestored() {
    EXPECT_EQ(comm->GetTimeOut(), 9);
    EXPECT_FALSE(comm->GetAsyncAns());
  }

  fs::path dir;
  std::shared_ptr<server::Engine> engine;
  std::unique_ptr<comm::TcpListener> listener;
  std::unique_ptr<CCustomFix> comm;
  std::unique_ptr<ChannelProbe> probe;
  std::unique_ptr<CTesselDialog> owner;
};

std::vector<std::string> Column(CMemRecord& record, const char* field) {
  std::vector<std::string> values;
  for (record.GoTop(); !record.Eof(); record.Skip(1)) values.push_back(record.GetString(field));
  return values;
}

TEST_P(EngineFetch, CandidateStatementArrivesTypedAndInGbk) {
  CMemRecord rows;
  ASSERT_TRUE(Fetch(BuildCandidateStatement(1, "0101", "GSYH,JSYH", "RMB") + " ORDER BY B.YHDM", rows));
  EXPECT_TRUE(probe->shown.empty());
  const auto& fields = rows.Layout().fields;
  std::string structure;
  for (const auto& f : fields) {
    structure += (structure.empty() ? "" : ",") + f.name + "[" + static_cast<char>(f.type);
    if (f.type == FieldType::Text) structure += std::to_string(f.width);
    if (f.type == FieldType::Real) structure += std::to_string(f.width) + "." + std::to_string(f.decimals);
    structure += "]";
  }
  EXPECT_EQ(structure, "KHH[C12],KHXM[C16],ZJZH[C14],SRYE[R14.2],YHZH[C32],YYB[C4]");
  // Closed, other currency, migrated (beside a NULL correspondence) and
  // other-branch accounts are out; two arrangements give two rows.
  EXPECT_EQ(Column(rows, "YHZH"), (std::vector<std::string>{"6222000011112222", "6227000033334444"}));
  EXPECT_EQ(rows.GetString("KHXM", 0), "\xD5\xC5\x83\x7C");  // 张億
  EXPECT_DOUBLE_EQ(rows.GetDouble("SRYE", 0), 1234.5);
  ExpectChannelRestored();
}

TEST_P(EngineFetch, AnswerOfManyPackagesArrivesWhole) {
  // Six accounts joined six times: 46656 rows, far more than one package.
  CMemRecord rows;
  ASSERT_TRUE(Fetch("SELECT A.ZJZH FROM tZJZH A, tZJZH B, tZJZH C, tZJZH D, tZJZH E, tZJZH F", rows))
      << (probe->shown.empty() ? "" : probe->shown[0].text);
  EXPECT_EQ(rows.GetCount(), 46656);
  ExpectChannelRestored();
}

TEST_P(EngineFetch, RefusedStatementShowsTheBackEndsTextAndTheNextRequestWorks) {
  CMemRecord rows;
  EXPECT_FALSE(Fetch("DELETE FROM tZJZH", rows));
  ASSERT_EQ(probe->shown.size(), 1u);
  EXPECT_LT(comm->GetCode(), 0);
  EXPECT_EQ(probe->shown[0].text, comm->GetErrMsg());
  ExpectChannelRestored();

  CMemRecord again;
  EXPECT_TRUE(Fetch("SELECT ZJZH FROM tZJZH", again));
  EXPECT_EQ(again.GetCount(), 6);
}

TEST_P(EngineFetch, EmptyAnswerLeavesADefinedEmptySet) {
  CMemRecord rows;
  ASSERT_TRUE(Fetch(BuildCandidateStatement(1, "0101", "XYYH", "RMB"), rows));
  EXPECT_TRUE(rows.IsDefined());
  EXPECT_EQ(rows.GetCount(), 0);
  EXPECT_TRUE(probe->shown.empty());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, EngineFetch, testing::Values(Link::InProcess, Link::Tcp),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "InProcess"; });

}  // namespace
