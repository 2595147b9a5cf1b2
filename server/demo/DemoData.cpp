#include "server/demo/DemoData.h"

#include "bankfile/BankProfiles.h"
#include "server/demo/DemoPeople.h"
#include "server/store/Factory.h"
#include "server/store/Lookup.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace movara::server {

namespace {

using store::Value;

struct Branch {
  const char* code;
  const char* name;
  const char* parent;
};

constexpr std::array<Branch, 8> kBranches = {{
    {"0001", "总部", ""},
    {"0100", "北京分公司", "0001"},
    {"0101", "北京中关村营业部", "0100"},
    {"0102", "北京朝阳营业部", "0100"},
    {"0200", "上海分公司", "0001"},
    {"0201", "上海浦东营业部", "0200"},
    {"0202", "上海徐汇营业部", "0200"},
    {"0301", "深圳南山营业部", "0001"},
}};

// Branches that hold customers (the leaves of the tree).
constexpr std::array<const char*, 5> kCustomerBranches = {"0101", "0102", "0201", "0202", "0301"};

// Currencies in entry order, RMB first.
constexpr std::array<std::array<const char*, 2>, 3> kCurrencies = {{{"RMB", "人民币"}, {"USD", "美元"}, {"HKD", "港币"}}};

// Institutions; JTYH's name carries trailing blanks on purpose.
constexpr std::array<std::array<const char*, 2>, 11> kInstitutions = {{
    {"GSYH", "中国工商银行"},
    {"JSYH", "中国建设银行"},
    {"NYYH", "中国农业银行"},
    {"ZGYH", "中国银行"},
    {"XYYH", "兴业银行"},
    {"ZSYH", "招商银行"},
    {"JTYH", "交通银行   "},
    {"ZXYH", "中信银行"},
    {"MSYH", "中国民生银行"},
    {"GDYH", "中国光大银行"},
    {"ZDJS", "中国证券登记结算有限责任公司"},
}};

// Transfer banks in entry order: GSYH twice (two currencies), HXYH without
// an institution row, a name with trailing blanks.
struct TransferBank {
  const char* code;
  const char* name;
  const char* currency;
};

constexpr std::array<TransferBank, 8> kTransferParameters = {{
    {"GSYH", "工商银行", "RMB"},
    {"JSYH", "建设银行  ", "RMB"},
    {"JTYH", "交通银行", "RMB"},
    {"GSYH", "工商银行", "USD"},
    {"HXYH", "华夏银行", "RMB"},
    {"ZGYH", "中国银行", "HKD"},
    {"NYYH", "农业银行", "RMB"},
    {"ZSYH", "招商银行", "RMB"},
}};

// The distinct transfer bank codes with the card prefix of each.
constexpr std::array<std::array<const char*, 2>, 7> kTransferBanks = {{
    {"GSYH", "622202"}, {"JSYH", "621700"}, {"JTYH", "622260"}, {"HXYH", "622630"},
    {"ZGYH", "621661"}, {"NYYH", "622848"}, {"ZSYH", "621483"},
}};


struct SystemCode {
  const char* group;
  const char* code;
  const char* name;
};

constexpr std::array<SystemCode, 27> kSystemCodes = {{
    {"KHFXJB", "1", "保守型"},     {"KHFXJB", "2", "稳健型"},       {"KHFXJB", "3", "平衡型"},
    {"KHFXJB", "4", "成长型"},     {"KHFXJB", "5", "进取型"},       {"ZJLB", "0", "身份证"},
    {"ZJLB", "1", "护照"},         {"ZJLB", "2", "军官证"},         {"ZJLB", "3", "武警证"},
    {"ZJLB", "4", "士兵证"},       {"ZJLB", "5", "户口本"},         {"ZJLB", "6", "港澳居民来往内地通行证"},
    {"ZJLB", "7", "台湾居民来往大陆通行证"}, {"ZJLB", "8", "外国人永久居留证"}, {"ZJLB", "9", "警官证"},
    {"ZJLB", "10", "营业执照"},    {"ZJLB", "11", "组织机构代码证"}, {"ZJLB", "12", "统一社会信用代码"},
    {"ZJLB", "13", "社会团体登记证"}, {"ZJLB", "14", "其他证件"},   {"XB", "0", "未知"},
    {"XB", "1", "男"},             {"XB", "2", "女"},               {"ZHZT", "0", "正常"},
    {"ZHZT", "1", "冻结"},         {"ZHZT", "3", "销户"},           {"JGBZ", "1", "机构"},
}};

// Our nationality codes and the codes of the bank files; AUS and KOR,
// which customers carry too, have no row.
constexpr std::array<std::array<const char*, 3>, 9> kNationalities = {{
    {"CHN", "CHN", "中国"},     {"HKG", "HKG", "中国香港"}, {"MAC", "MAC", "中国澳门"},
    {"TWN", "TWN", "中国台湾"}, {"USA", "USA", "美国"},     {"ENG", "GBR", "英国"},
    {"JPN", "JPN", "日本"},     {"SGP", "SGP", "新加坡"},   {"CAN", "CAN", "加拿大"},
}};

// Each arrangement and correspondence is written with the branch of its
// fund account, as the triggers would set it: the engine may make them only
// after the load (store::CreateStore).
class DemoWriter {
 public:
  DemoWriter(store::Connection& db, uint64_t seed) : db_(db), random_(seed) {}

  bool Prepare(std::string& error) {
    return PrepareOne(customer_, "INSERT INTO tKHXX VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", error) &&
           PrepareOne(account_, "INSERT INTO tZJZH VALUES (?,?,?,?,?,?,?)", error) &&
           PrepareOne(transfer_, "INSERT INTO tYZZZDY VALUES (?,?,?,?,?,?)", error) &&
           PrepareOne(depository_, "INSERT INTO tCGZHDY VALUES (?,?,?,?,?,?,?,?,?)", error);
  }

  bool Dictionaries(std::string& error) {
    std::unique_ptr<store::Query> stmt;
    if (!PrepareOne(stmt, "INSERT INTO tJGGL VALUES (?,?,?)", error)) return false;
    for (const Branch& branch : kBranches) {
      if (!store::Run(*stmt, {branch.code, branch.name, branch.parent}, error)) return false;
    }
    if (!PrepareOne(stmt, "INSERT INTO tBZ VALUES (?,?,?)", error)) return false;
    int entry = 1;
    for (const auto& currency : kCurrencies) {
      if (!store::Run(*stmt, {currency[0], currency[1], entry++}, error)) return false;
    }
    if (!PrepareOne(stmt, "INSERT INTO tWBJGDM VALUES (?,?)", error)) return false;
    for (const auto& institution : kInstitutions) {
      if (!store::Run(*stmt, {institution[0], institution[1]}, error)) return false;
    }
    if (!PrepareOne(stmt, "INSERT INTO tYZZZCS VALUES (?,?,?,?)", error)) return false;
    int order = 1;
    for (const TransferBank& bank : kTransferParameters) {
      if (!store::Run(*stmt, {bank.code, bank.name, bank.currency, order++}, error)) return false;
    }
    if (!PrepareOne(stmt, "INSERT INTO tXTDM VALUES (?,?,?)", error)) return false;
    for (const SystemCode& code : kSystemCodes) {
      if (!store::Run(*stmt, {code.group, code.code, code.name}, error)) return false;
    }
    if (!PrepareOne(stmt, "INSERT INTO tGJDM VALUES (?,?,?)", error)) return false;
    for (const auto& nationality : kNationalities) {
      if (!store::Run(*stmt, {nationality[0], nationality[1], nationality[2]}, error)) return false;
    }
    return true;
  }

  bool Customer(int64_t index, std::string& error) {
    const DemoPerson person = MakePerson(random_, index);
    const char* branch = kCustomerBranches[random_.Below(static_cast<int>(kCustomerBranches.size()))];
    // A customer number is the branch code and eight digits; each fund
    // account of the customer starts with it: the main account is the
    // customer number itself, a second one adds two digits.
    const std::string customer = Numbered("%s%08lld", branch, index + 1);
    if (index == 0) firstCustomer_ = customer;
    if (!store::Run(*customer_,
                {customer, person.name, branch, person.institution, person.idType, person.idNumber, person.address,
                 person.postcode, person.phone, person.fax, person.mobile, person.email, person.openDate,
                 person.nationality, person.sex, person.risk},
                error)) {
      return false;
    }
    const Holder holder{customer, person.name, branch};
    const int draw = random_.Below(100);
    const int currency = draw < 88 ? 0 : (draw < 94 ? 1 : 2);
    // Some main accounts are held in a second currency as well: one tZJZH
    // row per fund account and currency.
    std::vector<int> currencies = {currency};
    if (random_.Percent(6)) currencies.push_back(OtherCurrency(currency));
    if (!FundAccount(customer, holder, currencies, error)) return false;
    if (random_.Percent(10) && !FundAccount(customer + "01", holder, {OtherCurrency(currency)}, error)) return false;
    return true;
  }

  // A correspondence left without a fund account: statements over
  // tCGZHDY.ZJZH must cope with a NULL.
  bool IncompleteCorrespondence(std::string& error) {
    return store::Run(*depository_, {nullptr, firstCustomer_, "RMB", "GSYH", "", nullptr, 20230102, "init", ""}, error);
  }

 private:
  bool PrepareOne(std::unique_ptr<store::Query>& stmt, const char* sql, std::string& error) {
    stmt = db_.Prepare(sql, error);
    return stmt != nullptr;
  }

  static std::string Numbered(const char* format, const char* branch, int64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, format, branch, static_cast<long long>(number));
    return text;
  }

  std::string BankCard(int bank) {
    const std::string prefix = kTransferBanks[bank][1];
    return prefix + random_.Digits(random_.Percent(70) ? 13 : 10);
  }

  struct Holder {
    std::string customer;
    std::string name;
    const char* branch;
  };

  int OtherCurrency(int currency) { return (currency + 1 + random_.Below(2)) % 3; }

  // The account's row in each of `currencies`, and maybe its depository
  // correspondence: one per fund account, in the account's currency when
  // it has one, with no currency when it has several.
  bool FundAccount(const std::string& account, const Holder& holder, const std::vector<int>& currencies,
                   std::string& error) {
    bool open = false;
    std::string firstCard;
    for (int currency : currencies) {
      bool closed = false;
      if (!AccountRow(account, holder, currency, closed, firstCard, error)) return false;
      open = open || !closed;
    }
    if (!open || !random_.Percent(8)) return true;
    const auto banks = bankfile::BankProfiles();
    const char* bank = banks[random_.Below(static_cast<int>(banks.size()))].code;
    const bool confirmed = random_.Percent(50);
    const std::string depositoryAccount = confirmed ? "CG" + random_.Digits(14) : "";
    const int month = 1 + random_.Below(12);
    const int day = 1 + random_.Below(28);
    const Value confirmation = confirmed ? Value(depositoryAccount) : Value(nullptr);
    const Value currency = currencies.size() == 1 ? Value(kCurrencies[currencies.front()][0]) : Value(nullptr);
    const int date = 20230000 + month * 100 + day;
    return store::Run(*depository_,
                  {account, holder.customer, currency, bank, firstCard, confirmation, date, "init", holder.branch}, error);
  }

  // One tZJZH row with zero, one or two transfer arrangements at different
  // banks; `firstCard` takes the first arrangement's card if it is empty.
  bool AccountRow(const std::string& account, const Holder& holder, int currency, bool& closed, std::string& firstCard,
                  std::string& error) {
    const char* code = kCurrencies[currency][0];
    const int64_t cents = random_.Percent(15) ? 0 : static_cast<int64_t>(random_.Below(100'000'000));
    const int status = random_.Percent(5) ? 3 : (random_.Percent(3) ? 1 : 0);
    closed = status == 3;
    if (!store::Run(*account_, {account, holder.customer, holder.name, holder.branch, code,
                           static_cast<double>(cents) / 100.0, status},
                error)) {
      return false;
    }
    const int draw = random_.Below(10);
    const int arrangements = draw < 3 ? 0 : (draw < 8 ? 1 : 2);
    const int banks = static_cast<int>(kTransferBanks.size());
    const int first = random_.Below(banks);
    const int second = (first + 1 + random_.Below(banks - 1)) % banks;
    for (int i = 0; i < arrangements; ++i) {
      const int bank = i == 0 ? first : second;
      const std::string card = BankCard(bank);
      if (firstCard.empty()) firstCard = card;
      if (!store::Run(*transfer_, {holder.customer, account, code, kTransferBanks[bank][0], card, holder.branch}, error)) {
        return false;
      }
    }
    return true;
  }

  store::Connection& db_;
  DemoRandom random_;
  std::string firstCustomer_;
  std::unique_ptr<store::Query> customer_;
  std::unique_ptr<store::Query> account_;
  std::unique_ptr<store::Query> transfer_;
  std::unique_ptr<store::Query> depository_;
};

bool Fill(store::Connection& db, int64_t customers, uint64_t seed, std::string& error) {
  DemoWriter writer(db, seed);
  if (!writer.Prepare(error) || !writer.Dictionaries(error)) return false;
  for (int64_t i = 0; i < customers; ++i) {
    if (!writer.Customer(i, error)) return false;
  }
  return writer.IncompleteCorrespondence(error);
}

}  // namespace

bool CreateDemoDatabase(const std::string& location, int64_t customers, uint64_t seed, std::string& error) {
  if (customers < 1 || customers > kMaxDemoCustomers) {
    error = "the number of customers must be between 1 and " + std::to_string(kMaxDemoCustomers);
    return false;
  }
  const auto fill = [&](store::Connection& db, std::string& why) { return Fill(db, customers, seed, why); };
  if (store::CreateStore(location, fill, error)) return true;
  error = "cannot create demo database " + location + ": " + error;
  return false;
}

}  // namespace movara::server
