/*
 * Builds the two lines the Hundsun interface takes for each customer and describes the layout to
 * the export road. Two constant field tables say where each value comes from; HundsunLines binds
 * them to the record sets once and then builds a line from a candidate row and a customer row. The
 * writer creates HundsunLines when the rows are bound, so Bind must come before the first Take.
 * Each Take writes straight to both files, which keeps their lines in the same order without a
 * final pass.
 */
#include "bankfile/Hundsun.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

#include <algorithm>
#include <optional>

namespace bankfile {
namespace {

// The sex code less one: 1 gives "0", 2 gives "1", anything else nothing.
std::string_view Sex(const LineContext&, const Cell& cell, std::string&) {
  const long sex = cell.Integer();
  return sex == 1 ? "0" : sex == 2 ? "1" : "";
}

// The position in the table is the field's place in the line, so a place without a source keeps
// its {} entry; removing one would shift every field after it.
constexpr LineField kMainLine[] = {
    {Text, From::Candidate, candidate::kFundAccount},          // 1
    {Text, From::Candidate, candidate::kBankAccount},          // 2
    {Code<HundsunIdType>, From::Customer, customer::kIdType},  // 3
    {Text, From::Customer, customer::kIdNumber},               // 4
    {},                                                        // 5
    {},                                                        // 6
    {Text, From::Customer, customer::kInstitution},            // 7
    {},                                                        // 8
    {Text, From::Customer, customer::kName},                   // 9
    {},                                                        // 10
    {Text, From::Customer, customer::kBranch},                 // 11
    {Text, From::Customer, customer::kOpened},                 // 12
    {},                                                        // 13
    {Nationality, From::Customer, customer::kNationality},     // 14
    {Sex, From::Customer, customer::kSex},                     // 15
    {Text, From::Customer, customer::kPhone},                  // 16
    {Text, From::Customer, customer::kMobile},                 // 17
    {Text, From::Customer, customer::kFax},                    // 18
    {Text, From::Customer, customer::kEmail},                  // 19
    {Text, From::Customer, customer::kAddress},                // 20
    {Text, From::Customer, customer::kPostcode},               // 21
    {},                                                        // 22
    {},                                                        // 23
};

// The candidate's balance fills both fields 4 and 5, and fields 6 to 12 are a constant "0".
constexpr LineField kFundsLine[] = {
    {Text, From::Candidate, candidate::kFundAccount},  // 1
    {BrokerCode},                                      // 2
    {CurrencyCode},                                    // 3
    {Yuan, From::Candidate, candidate::kBalance},      // 4
    {Yuan, From::Candidate, candidate::kBalance},      // 5
    {Literal, From::Nothing, "0"},                     // 6
    {Literal, From::Nothing, "0"},                     // 7
    {Literal, From::Nothing, "0"},                     // 8
    {Literal, From::Nothing, "0"},                     // 9
    {Literal, From::Nothing, "0"},                     // 10
    {Literal, From::Nothing, "0"},                     // 11
    {Literal, From::Nothing, "0"},                     // 12
};

// Where the last path component begins: 5 for "/out/a.txt", 0 for "a.txt". Searching byte by byte
// is enough for GBK, where "/" (2F) cannot be a trail byte.
size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Two lines per customer, as each is taken.
class HundsunWriter : public LayoutWriter {
 public:
  // The bank account passed in is not needed: the main line reads the candidate's own, which is
  // also what the default PlanRow returns. files[0] is the main file and files[1] the funds file,
  // as in the layout's fileKinds; when the main line fails, the funds line is not tried.
  bool Take(int candidateRow, int customerRow, std::string_view, OutputFiles files) override {
    return files[0]->WriteLine(m_lines->MainLine(candidateRow, customerRow)) &&
           files[1]->WriteLine(m_lines->FundsLine(candidateRow, customerRow));
  }

 protected:
  // The nationality table may be dereferenced because kHundsunLayout sets `nationalities`; without
  // that flag the pointer is null.
  void Bound(const ExportRows& rows) override {
    m_lines.emplace(rows.candidates, rows.customers, *rows.nationalities, rows.brokerCode, rows.currencyCode);
  }

 private:
  std::optional<HundsunLines> m_lines;
};

}  // namespace

// The main path must stay first in `paths`, matching fileKinds and the indexes used in Take.
const ExportLayout kHundsunLayout{
    .fileKinds = {"恒生接口批量移行格式文件", "恒生接口批量移行存管资金文件"},
    .paths = [](std::string_view path) { return std::vector<std::string>{std::string(path), HundsunFundsPath(path)}; },
    // The funds file would take the main file's place.
    .refuseName = [](std::string_view path) -> const char* {
      return IsHundsunFundsName(path)
                 ? "恒生接口批量移行格式文件不能命名为CGZJ.DAT(存管资金文件使用这个名称),请换一个文件名"
                 : nullptr;
    },
    .brokerCodeHint = "请输入银行分配的券商代码",
    .currency = MappedCurrency<HundsunCurrency>,
    .customerColumns = customer::kColumns,
    .nationalities = true,
    .keepsResults = true,
    .success = "生成恒生接口批量移行格式文件成功",
    .start = [] { return std::unique_ptr<LayoutWriter>(new HundsunWriter); },
};

// m_context is declared before the two lines and so is complete when they are bound to it. It owns
// copies of both codes, so the views passed in need not last.
HundsunLines::HundsunLines(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
                           std::string_view brokerCode, std::string_view currencyCode)
    : m_context{&candidates, &customers, nullptr, &nationalities, std::string(brokerCode), std::string(currencyCode)},
      m_main(kMainLine, m_context),
      m_funds(kFundsLine, m_context) {}

std::string HundsunLines::MainLine(int candidateRow, int customerRow) const {
  return m_main.Build(candidateRow, customerRow);
}

std::string HundsunLines::FundsLine(int candidateRow, int customerRow) const {
  return m_funds.Build(candidateRow, customerRow);
}

// "/out/a.txt" gives "/out/CGZJ.DAT"; a bare "a.txt" gives "CGZJ.DAT".
std::string HundsunFundsPath(std::string_view mainPath) {
  return std::string(mainPath.substr(0, NameStart(mainPath))) + kHundsunFundsName;
}

bool IsHundsunFundsName(std::string_view mainPath) {
  const std::string_view name = mainPath.substr(NameStart(mainPath));
  const std::string_view funds = kHundsunFundsName;
  // Only ASCII letters are folded, independent of the locale. A trail byte in the range of a to z
  // may be changed too, but its lead byte already matches nothing in the funds name.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::equal(name.begin(), name.end(), funds.begin(), funds.end(),
                    [&](char a, char b) { return upper(a) == upper(b); });
}

}  // namespace bankfile
