#pragma once
// The panel on a small set of customers for the bank writers: a query, an
// export through button 9023, and what it left in the files, the candidate
// list and the back-end.

#include "PanelDriver.h"
#include "PanelFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CMigrationDlg;

using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

// Customers 10000001 to 10000007 with one RMB fund account each (000100000001
// to ...07), operator branches 0101 and 0102 (UTF-8 SQL). 10000003 has no
// row in tKHXX. Old banks: 0001, 0004, 0006 and 0007 at GSYH, 0005 at JSYH.
const char* ExportAccountsSql();
// `count` more customers in branch 0101 (20000001...), each with one RMB
// account (000120000001...) and no arrangement.
std::string GeneratedAccountsSql(int count);

class ExportTest : public testing::Test {
 protected:
  // The SQL run on the demo database before the engine opens it.
  virtual std::string Prepare() const { return ExportAccountsSql(); }
  void SetUp() override;
  void TearDown() override;

  // A query in branch mode, the candidates then sorted by fund account.
  void Query(int modeButton = 9014, const std::string& branches = "0101,0102", const Strings& oldBanks = {"GSYH"});
  // Button 9023 with `bank`, the broker code, the currency and the file
  // name (9024) set.
  void Export(const std::string& bank, const std::string& path, const std::string& broker = "1234",
              const std::string& currency = "RMB");
  // Queues answers for the next prompts.
  void Answer(std::initializer_list<int> answers);

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // A file's bytes (GBK), empty when there is none.
  static std::string Bytes(const std::string& path);
  // The file's lines as UTF-8 without their CR LF; fails the test on a line
  // that does not end in CR LF.
  static Strings Lines(const std::string& path);
  // The files in the test's folder.
  Strings Files() const;

  Strings Messages() const;  // texts of the message boxes so far, UTF-8
  Strings Results();         // 处理结果 of every candidate as the list shows it
  // ZJZH, KHH, YHDM, YHZH of the correspondences of the test's accounts.
  Rows Correspondences() const;
  // Requests of `function` sent since the last Mark().
  int Sent(int32_t function) const;
  void Mark() { m_mark = fixture->backend.Functions().size(); }
  // Runs `sql` (UTF-8) on the database behind the engine.
  void Change(const std::string& sql) const;

  std::unique_ptr<PanelFixture> fixture;
  CMigrationDlg* panel = nullptr;
  std::unique_ptr<PanelDriver> driver;
  std::filesystem::path dir;

 private:
  size_t m_mark = 0;
};
