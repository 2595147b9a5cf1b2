// Registrations on an SQLite database whose file fails: the loop of a
// confirmation's requests (203306) run once for every read, write, sync
// and truncation of the database's files, that call failing as a failing
// or full disk fails it. Every registration the back-end acknowledged is
// there once, none it refused is, the database stays whole, and once the
// fault is past the back-end registers again.

#include "tests/faults/Sweep.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "tests/support/FaultVfs.h"
#include "tests/support/StoreAccess.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using movara::GbkToUtf8;
using movara::test::Call;
using movara::test::Fails;
using movara::test::FaultTable;

struct Account {
  std::string fund;
  std::string customer;
};

struct DatabaseFaults {
  const char* name;
  FaultTable faults;
};
void PrintTo(const DatabaseFaults& faults, std::ostream* out) { *out << faults.name; }

const DatabaseFaults kDatabaseFaults[] = {
    {"FailingDisk",
     {{Call::DbRead, Fails(EIO)}, {Call::DbWrite, Fails(EIO)}, {Call::DbSync, Fails(EIO)},
      {Call::DbTruncate, Fails(EIO)}}},
    {"FullDisk", {{Call::DbWrite, Fails(ENOSPC)}, {Call::DbTruncate, Fails(ENOSPC)}}},
};

class DatabaseSweep : public testing::TestWithParam<DatabaseFaults> {
 protected:
  void SetUp() override {
    if (movara::test::SelectedEngine() != movara::test::TestEngine::Sqlite)
      GTEST_SKIP() << "the database's own files are SQLite's";
  }

  movara::test::TextRows Rows(const std::string& sql) {
    movara::test::TextRows rows;
    std::string error;
    EXPECT_TRUE(movara::test::RowsOf(m_backend->Path(), sql, rows, error)) << error;
    return rows;
  }

  // 203306 for `account` without a bank account; the outcome's code.
  long Register(const Account& account) {
    CCustomFix& channel = m_backend->Channel();
    channel.CreateHead(movara::comm::kFnRegister);
    channel.SetItem(movara::comm::kTagFundAccount, account.fund);
    channel.SetItem(movara::comm::kTagCustomer, account.customer);
    channel.SetItem(movara::comm::kTagBank, "XYYH");
    channel.SetItem(movara::comm::kTagNoBankAccount, 4);
    channel.More();
    return channel.GetCode();
  }

  movara::test::FaultVfs m_vfs;  // before the database is made, so that all its files are the fault VFS's
  std::unique_ptr<movara::test::DemoBackend> m_backend = std::make_unique<movara::test::DemoBackend>("0101,0102");
};

TEST_P(DatabaseSweep, EveryAcknowledgedRegistrationIsThereOnceAndTheBackEndRegistersAgainAfterTheFault) {
  std::vector<Account> free;
  for (const auto& row : Rows("SELECT ZJZH, min(KHH) FROM tZJZH WHERE ZHZT <> 3 AND YYB IN ('0101', '0102') AND"
                              " ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL)"
                              " GROUP BY ZJZH ORDER BY ZJZH LIMIT 5"))
    free.push_back({row[0], row[1]});
  ASSERT_EQ(free.size(), 5u);
  const std::vector<Account> loop(free.begin(), free.begin() + 4);
  const Account after = free.back();
  const std::string accounts = "('" + free[0].fund + "','" + free[1].fund + "','" + free[2].fund + "','" +
                               free[3].fund + "','" + free[4].fund + "')";

  std::vector<long> codes;
  movara::test::FaultInjector injector(GetParam().faults);
  const long runs = movara::test::Sweep(
      injector,
      [&] {
        std::string error;
        EXPECT_TRUE(movara::test::ExecOn(m_backend->Path(), "DELETE FROM tCGZHDY WHERE ZJZH IN " + accounts, error))
            << error;
        codes.clear();
      },
      [&] {
        for (const Account& account : loop) codes.push_back(Register(account));
      },
      [&](const std::string& fault) {
        for (size_t i = 0; i < loop.size(); ++i) {
          SCOPED_TRACE(loop[i].fund);
          const auto count = Rows("SELECT count(*) FROM tCGZHDY WHERE ZJZH = '" + loop[i].fund + "'");
          if (fault.empty()) {
            EXPECT_EQ(codes[i], 0) << GbkToUtf8(m_backend->Channel().GetErrMsg());
          }
          // Acknowledged: there once; refused: not there.
          EXPECT_EQ(count.at(0).at(0), codes[i] == 0 ? "1" : "0") << "code " << codes[i];
          if (codes[i] != 0) {
            EXPECT_EQ(codes[i], -1004) << "the database's failure, not the request's";
          }
        }
        EXPECT_EQ(Rows("PRAGMA integrity_check").at(0).at(0), "ok");
        // Past the fault, the back-end registers (and takes the first back).
        EXPECT_EQ(Register(after), 0) << GbkToUtf8(m_backend->Channel().GetErrMsg());
        std::string error;
        EXPECT_TRUE(movara::test::ExecOn(m_backend->Path(), "DELETE FROM tCGZHDY WHERE ZJZH = '" + after.fund + "'",
                                         error))
            << error;
      });
  EXPECT_GT(runs, 8) << "registrations read and write the database";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DatabaseSweep, testing::ValuesIn(kDatabaseFaults),
                         [](const testing::TestParamInfo<DatabaseFaults>& info) { return std::string(info.param.name); });

}  // namespace
