// Small replies read fast: a bank's reply or failure file of a few lines
// read from disk into the confirmation dialog's record set, for each of the
// three layouts, and the same lines handed to the reader from memory (no
// file), so that the set-up per file shows apart from the reading. A
// Google Benchmark binary:
//
//   movara-bench-replies [--benchmark_repetitions=N ...]
//
// The lines are those of the layouts, fund accounts and names included
// (one name per file holds a character outside GB2312), written to a
// temporary folder that is removed at the end.

#include "bankfile/LineReader.h"
#include "bankfile/ReplyReaders.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bankfile::ReplyLayout;

// The line of row `row` of a reply in `layout`, GBK, without its line end.
std::string ReplyLine(ReplyLayout layout, int row) {
  char fund[16];
  std::snprintf(fund, sizeof fund, "0001%08d", 10000 + row);
  const std::string depository = "88" + std::string(fund);
  switch (layout) {
    case ReplyLayout::IcbcFailure: {
      // Fund account padded to 30, name to 60, bank account to 19; 18 fields.
      const std::string name = movara::Utf8ToGbk(row == 0 ? "张喆" : "李四");
      std::string line = "0|1234    |0101      |" + std::string(fund) + std::string(30 - 12, ' ') + "|0|" + name +
                         std::string(60 - name.size(), ' ') + "|001|6222" + std::string(fund) + "   |       1234560|";
      line += "0|0|A1234567            |ROAD 1" + std::string(54, ' ') + "|100000|010-12345678        |13800000000|";
      return line + std::string(30, ' ') + "|0|";
    }
    case ReplyLayout::Hundsun: return std::string(fund) + "|" + depository + "|0000|";
    case ReplyLayout::Ccb: return depository + "|1234|" + fund + "|0|";
  }
  return {};
}

std::string ReplyText(ReplyLayout layout, int lines) {
  std::string text;
  for (int row = 0; row < lines; ++row) text += ReplyLine(layout, row) + "\r\n";
  return text;
}

const char* LayoutName(ReplyLayout layout) {
  switch (layout) {
    case ReplyLayout::IcbcFailure: return "icbc";
    case ReplyLayout::Hundsun: return "hundsun";
    case ReplyLayout::Ccb: return "ccb";
  }
  return "";
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("movara-bench-replies-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

// Reads the file into a record set the dialog opened, as the dialog does.
void ReadFile(benchmark::State& state, ReplyLayout layout) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path path = Folder() / (std::string(LayoutName(layout)) + std::to_string(lines) + ".DAT");
  std::ofstream(path, std::ios::binary) << ReplyText(layout, lines);
  for (auto _ : state) {
    CMemRecord record;
    record.Create(bankfile::kConfirmDefinition, 0);
    bankfile::ReplyCounts counts;
    if (bankfile::ReadReplyFile(layout, path.string(), record, counts) != bankfile::ReadStatus::Read ||
        counts.rows != lines) {
      state.SkipWithError("the reply was not read whole");
      break;
    }
    benchmark::DoNotOptimize(record.RowData(0));
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// The same lines from memory: the reader and the record set alone.
void ReadLines(benchmark::State& state, ReplyLayout layout) {
  const int lines = static_cast<int>(state.range(0));
  std::vector<std::string> text;
  for (int row = 0; row < lines; ++row) text.push_back(ReplyLine(layout, row));
  for (auto _ : state) {
    CMemRecord record;
    record.Create(bankfile::kConfirmDefinition, 0);
    bankfile::ReplyReader reader(layout, record);
    for (const std::string& line : text) reader.ReadLine(line);
    if (reader.Counts().rows != lines) {
      state.SkipWithError("a line gave no row");
      break;
    }
    benchmark::DoNotOptimize(record.RowData(0));
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

void RegisterAll() {
  for (ReplyLayout layout : {ReplyLayout::IcbcFailure, ReplyLayout::Hundsun, ReplyLayout::Ccb}) {
    const std::string name = LayoutName(layout);
    benchmark::RegisterBenchmark(("file/" + name).c_str(), ReadFile, layout)
        ->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("lines/" + name).c_str(), ReadLines, layout)
        ->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
