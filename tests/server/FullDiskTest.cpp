// A database whose disk fills while registrations come in, with the server
// in a process of its own. On SQLite two ways: the database on a small
// filesystem of its own (a tmpfs, where the machine lets the test mount
// one), and a limit on the size of the files the server writes
// (RLIMIT_FSIZE), which any user may set. On PostgreSQL, the
// correspondences' tablespace on a small tmpfs. Every registration after
// the disk fills is refused with the database's code, no acknowledged one
// is lost, and once space is freed the server registers again.

#include "tests/server/ServedOperator.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "tests/support/SmallFilesystem.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace movara::server::testing {
namespace {

namespace fs = std::filesystem;

// Registrations refused once the disk is full, before it is freed.
constexpr size_t kRefusedInARow = 3;

// How the disk of a served database fills and is freed again: each gives
// the reason it could not, empty when done.
struct FullDisk {
  std::function<std::string()> fill;
  std::function<std::string()> free;
};

// A small filesystem filled until `leave` bytes are free, and freed.
FullDisk FilledAndFreed(test::SmallFilesystem& disk, uint64_t leave) {
  return {[&disk, leave] { return disk.Fill(leave) ? std::string() : "cannot fill " + disk.Folder().string(); },
          [&disk] {
            disk.Free();
            return std::string();
          }};
}

class FullDiskTest : public ServerTest {
 protected:
  // Five of `free` registered before the disk fills, then more until
  // kRefusedInARow in a row are refused; then, freed, the disk takes the
  // last one refused. After the server is killed the database holds exactly the
  // ones acknowledged.
  void RegisterWhileTheDiskFills(ServerProcess& server, const std::string& location, const FullDisk& disk) {
    const std::vector<FundAccount> free = FreeFundAccounts(location);
    ASSERT_GT(free.size(), 100u);
    auto channel = OperatorOn(server.Port());
    std::vector<std::string> acknowledged, refused;
    size_t next = 0;
    for (; next < 5; ++next) {
      ASSERT_EQ(Register(*channel, free[next], "XYYH"), 0) << GbkToUtf8(channel->GetErrMsg());
      acknowledged.push_back(free[next].account);
    }
    ASSERT_EQ(disk.fill(), "");
    for (; next < free.size() && refused.size() < kRefusedInARow; ++next) {
      const int32_t code = Register(*channel, free[next], "XYYH");
      if (code == 0) {
        ASSERT_TRUE(refused.empty()) << "registered after the disk was full: " << free[next].account;
        acknowledged.push_back(free[next].account);
        continue;
      }
      EXPECT_EQ(code, kCodeDatabase) << GbkToUtf8(channel->GetErrMsg());
      EXPECT_EQ(GbkToUtf8(channel->GetErrMsg()), "后台数据库操作失败,请稍后再试或联系管理员");
      refused.push_back(free[next].account);
    }
    ASSERT_EQ(refused.size(), kRefusedInARow) << "the disk never filled";
    // Reading goes on.
    channel->CreateHead(comm::kFnDepositoryBank);
    channel->SetItem(comm::kTagFundAccount, acknowledged.front());
    ASSERT_TRUE(channel->More()) << GbkToUtf8(channel->GetErrMsg());
    EXPECT_EQ(channel->GetItem(comm::kTagBank), "XYYH");

    ASSERT_EQ(disk.free(), "");
    EXPECT_EQ(Register(*channel, free[next - 1], "XYYH"), 0) << GbkToUtf8(channel->GetErrMsg()) << server.Log();
    acknowledged.push_back(refused.back());
    refused.pop_back();
    channel.reset();
    // Killed, as a crash would end it: what it acknowledged is on disk.
    server.Kill();

    const auto count = [&](const std::string& account) {
      test::TextRows rows;
      std::string error;
      EXPECT_TRUE(test::RowsOf(location, "SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + account + "'", rows, error))
          << error;
      return rows.empty() ? std::string() : rows[0][0];
    };
    for (const std::string& account : acknowledged) EXPECT_EQ(count(account), "1") << account << " was acknowledged";
    for (const std::string& account : refused) EXPECT_EQ(count(account), "0") << account << " was refused";
    if (!OnPostgres()) {
      test::TextRows check;
      std::string error;
      ASSERT_TRUE(test::RowsOf(location, "PRAGMA integrity_check", check, error)) << error;
      EXPECT_EQ(check.at(0).at(0), "ok");
    }
  }

  void Serve(ServerProcess& server, const std::string& location) {
    std::string error;
    ASSERT_TRUE(server.Serve(location, {}, error)) << error;
  }
};

TEST_F(FullDiskTest, OnASmallFilesystemThatFillsSqliteRefusesRegistrationsAndLosesNoneItAcknowledged) {
  if (OnPostgres()) GTEST_SKIP() << "the database file of SQLite";
  test::SmallFilesystem disk(directory_ / "disk", 16u << 20);
  if (!disk.Ready()) GTEST_SKIP() << disk.Failure();
  const std::string location = (disk.Folder() / "firm.db").string();
  fs::copy_file(path_, location);
  ServerProcess server;
  Serve(server, location);
  RegisterWhileTheDiskFills(server, location, FilledAndFreed(disk, 64 * 1024));
}

TEST_F(FullDiskTest, PastTheServersFileSizeLimitSqliteRefusesRegistrationsAndLosesNoneItAcknowledged) {
  if (OnPostgres()) GTEST_SKIP() << "the database file of SQLite";
  // The limit takes effect when the server starts; its files may grow by
  // little more than a few registrations' worth past what they hold.
  uint64_t largest = 0;
  for (const char* suffix : {"", "-wal"})
    if (fs::exists(path_ + suffix)) largest = std::max<uint64_t>(largest, fs::file_size(path_ + suffix));
  ServerProcess server;
  server.LimitFileSize(largest + 64 * 1024);
  Serve(server, path_);
  RegisterWhileTheDiskFills(server, path_, {[] { return std::string(); }, [&] {
                                              std::string error;
                                              server.LiftFileSizeLimit(error);
                                              return error;
                                            }});
}

// The folder the PostgreSQL test cluster's socket is in belongs to the user
// the cluster runs as.
uid_t ClusterUser() {
  const std::string uri = test::PostgresCluster();
  const size_t at = uri.find("host=");
  const std::string host = at == std::string::npos ? "" : uri.substr(at + 5, uri.find('&', at) - at - 5);
  struct stat status {};
  return !host.empty() && ::stat(host.c_str(), &status) == 0 ? status.st_uid : ::geteuid();
}

TEST_F(FullDiskTest, WithItsTablespaceFullPostgresRefusesRegistrationsAndLosesNoneItAcknowledged) {
  if (!OnPostgres()) GTEST_SKIP() << "a tablespace of PostgreSQL";
  test::SmallFilesystem disk(directory_ / "tablespace", 16u << 20, ClusterUser());
  if (!disk.Ready()) GTEST_SKIP() << disk.Failure();
  const std::string tablespace = "movara_full_" + std::to_string(::getpid());
  std::string error;
  ASSERT_TRUE(test::RunAsSuperuser(path_, "CREATE TABLESPACE " + tablespace + " LOCATION '" + disk.Folder().string() + "'",
                                   error))
      << error;
  // The correspondences and their indexes, and nothing else, on it.
  std::string move = "ALTER TABLE movara.tCGZHDY SET TABLESPACE " + tablespace + ";";
  for (const auto& index : Table("SELECT indexname FROM pg_indexes WHERE schemaname = 'movara' AND tablename = 'tcgzhdy'"))
    move += "ALTER INDEX movara.\"" + index[0] + "\" SET TABLESPACE " + tablespace + ";";
  ASSERT_TRUE(test::RunAsSuperuser(path_, move, error)) << error;
  {
    ServerProcess server;
    Serve(server, path_);
    RegisterWhileTheDiskFills(server, path_, FilledAndFreed(disk, 0));
  }
  test::DropLocation(path_);  // its files leave the tablespace with it
  EXPECT_TRUE(test::RunAsSuperuser(test::PostgresCluster(), "DROP TABLESPACE " + tablespace, error)) << error;
}

}  // namespace
}  // namespace movara::server::testing
