/*
 * Builds one made-up customer at a time from a seeded generator and fixed tables of names, cities
 * and streets. MakePerson draws a city first and hands it to the helpers, so that identity number,
 * address, postcode and landline agree on the place. The helpers advance the one DemoRandom they
 * are given, which makes the number and order of draws part of the output: adding, removing or
 * moving a draw changes what follows for the same seed. The same holds for the length and order of
 * the tables, since entries are picked by index.
 */
#include "server/demo/DemoPeople.h"

#include <array>

namespace movara::server {

namespace {

constexpr std::array<const char*, 36> kSurnames = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "高",
    "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "欧阳", "司马", "诸葛", "萧"};

// 堃 喆 彧 and 億 are outside GB2312; the GBK trail byte of 億 is '|'.
constexpr std::array<const char*, 40> kGivenNames = {
    "伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰",
    "娟", "涛", "明", "超", "秀兰", "霞", "平", "刚", "桂英", "堃", "喆", "彧", "億", "子堃",
    "喆明", "彧然", "億华", "玥", "珺", "鑫", "淼", "犇", "璟", "昊天", "婧", "燊"};

// Six characters each, so 12 bytes in GBK, within the 16 that DemoPerson::name allows.
constexpr std::array<const char*, 8> kInstitutions = {
    "华信科技公司", "东方贸易公司", "长城投资公司", "億达实业公司", "南山置业公司", "堃元资本公司", "彧辉电子公司", "喆诚物流公司"};

// One row keeps the place-dependent values together; mixing rows would give a person whose
// identity number and phone point to different cities.
struct City {
  const char* name;
  const char* areaCode;   // first six digits of an identity number
  const char* postcode;
  const char* phoneArea;
  // Exactly two, because MakePerson picks one with Below(2).
  std::array<const char*, 2> districts;
};

constexpr std::array<City, 6> kCities = {{
    {"北京市", "110108", "100080", "010", {"海淀区", "朝阳区"}},
    {"上海市", "310115", "200120", "021", {"浦东新区", "徐汇区"}},
    {"深圳市", "440305", "518000", "0755", {"南山区", "福田区"}},
    {"广州市", "440106", "510630", "020", {"天河区", "越秀区"}},
    {"杭州市", "330106", "310012", "0571", {"西湖区", "上城区"}},
    {"成都市", "510107", "610041", "028", {"武侯区", "锦江区"}},
}};

constexpr std::array<const char*, 8> kStreets = {"中关村大街", "人民路",   "解放路", "建设路",
                                                  "滨江大道",   "科技园路", "长安街", "文化路"};

// Nationality codes as the back-end stores them; AUS and KOR have no tGJDM row.
constexpr std::array<const char*, 10> kForeignNationalities = {"HKG", "MAC", "TWN", "USA", "ENG",
                                                               "JPN", "SGP", "CAN", "AUS", "KOR"};

// A date between 1950 and 2000 (birthday) or 1995 and 2023 (account opening).
// Every draw is a statement of its own: the order of evaluation of the
// operands of + is unspecified, and the data must not depend on the compiler.
int RandomDate(DemoRandom& random, int firstYear, int years) {
  // The upper end is exclusive: 1950 with 51 years gives 1950 to 2000.
  const int year = firstYear + random.Below(years);
  const int month = 1 + random.Below(12);
  // Stops at 28 so that the day exists in every month, February included.
  const int day = 1 + random.Below(28);
  // 1987, 3 and 9 give 19870309. The result has eight digits for four-digit years, and the
  // identity numbers count on that width.
  return year * 10000 + month * 100 + day;
}

std::string PhoneNumber(DemoRandom& random, const City& city) {
  // A local number has eight digits and starts with 2 to 9, never with 0 or 1.
  const int first = 2 + random.Below(8);
  return std::string(city.phoneArea) + "-" + std::to_string(first) + random.Digits(7);
}

std::string IdentityNumber18(DemoRandom& random, const City& city) {
  // Six digits of area, eight of birthday and three random ones make the 17 that the check
  // character is computed over.
  std::string id = city.areaCode + std::to_string(RandomDate(random, 1950, 51));
  id += random.Digits(3);
  // The argument is evaluated before the append, so the check covers the 17 digits only.
  id += IdCheckCharacter(id);
  return id;
}

std::string IdentityNumber15(DemoRandom& random, const City& city) {
  // The old form drops the century: 19870309 becomes 870309, and 6 + 6 + 3 digits make 15, with no
  // check character. The range ends at 1999, one year earlier than for 18 digits, because a
  // birthday in 2000 would read as 1900.
  std::string id = city.areaCode + std::to_string(RandomDate(random, 1950, 50)).substr(2);
  return id + random.Digits(3);
}

// Built by appending: "literal" + std::string&& trips a false -Wrestrict in GCC 12.
std::string Prefixed(std::string_view prefix, const std::string& digits) {
  std::string text(prefix);
  text += digits;
  return text;
}

// A document number that suits the document type.
std::string DocumentNumber(DemoRandom& random, int idType, const City& city) {
  switch (idType) {
    case 0:
    case 5:
      // Percent is drawn first and only the chosen form draws its digits, so the two branches use
      // up different numbers of draws.
      return random.Percent(12) ? IdentityNumber15(random, city) : IdentityNumber18(random, city);
    case 1: return Prefixed("E", random.Digits(8));
    case 2: return Prefixed("军字第", random.Digits(7)) + "号";
    case 3: return Prefixed("WJ", random.Digits(8));
    case 4: return Prefixed("SB", random.Digits(9));
    case 6: {
      const char* prefix = random.Percent(50) ? "H" : "M";
      return Prefixed(prefix, random.Digits(8));
    }
    case 7: return random.Digits(8);
    case 8: return Prefixed("USA", random.Digits(12));
    case 9: return Prefixed("L", random.Digits(9));
    case 10: return random.Digits(15);
    case 11: {
      // Two statements, because two Digits calls within one + expression could run in either
      // order.
      std::string code = random.Digits(8) + "-";
      return code + random.Digits(1);
    }
    case 12: {
      // 2 + 6 + 2 + 8 characters make the 18 of a unified social credit code. The draws are split
      // over two statements to fix their order.
      std::string code = Prefixed("91", random.Digits(6)) + "MA";
      return code + random.Digits(8);
    }
    // Types 13 and 14 end up here.
    default: return Prefixed("ZZ", random.Digits(10));
  }
}

}  // namespace

// The state only ever grows by a constant, and the mixing works on a copy, so the n-th result
// depends on the seed and n alone. Wraparound of the unsigned arithmetic is part of the algorithm.
uint64_t DemoRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string DemoRandom::Digits(int count) {
  std::string digits;
  // One draw for each digit; leading zeros are possible, which is why the result is text and not a
  // number.
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + Below(10));
  return digits;
}

char IdCheckCharacter(std::string_view first17) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  // Indexed by the weighted sum modulo 11: a sum of 227 leaves 7 and gives '5', and a remainder of
  // 2 gives 'X'.
  static constexpr char kCheck[] = "10X98765432";
  int sum = 0;
  // Expects decimal digits. Characters after the 17th are ignored, and a shorter text sums what it
  // has.
  for (size_t i = 0; i < 17 && i < first17.size(); ++i) sum += (first17[i] - '0') * kWeights[i];
  return kCheck[sum % 11];
}

DemoPerson MakePerson(DemoRandom& random, int64_t index) {
  DemoPerson person;
  const City& city = kCities[random.Below(static_cast<int>(kCities.size()))];
  // Index 0 gives type 0, 10 gives type 1, 140 gives type 14 and 150 starts again at 0; an index
  // such as 7 is a plain identity card. No draw is involved, so 150 customers are enough to cover
  // every type.
  person.idType = index % 10 == 0 ? static_cast<int>((index / 10) % 15) : 0;
  person.institution = person.idType >= 10 ? 1 : 0;
  if (person.institution) {
    person.name = kInstitutions[random.Below(static_cast<int>(kInstitutions.size()))];
  } else {
    person.name = kSurnames[random.Below(static_cast<int>(kSurnames.size()))];
    person.name += kGivenNames[random.Below(static_cast<int>(kGivenNames.size()))];
  }
  person.idNumber = DocumentNumber(random, person.idType, city);
  const char* district = city.districts[random.Below(2)];
  const char* street = kStreets[random.Below(static_cast<int>(kStreets.size()))];
  const int houseNumber = 1 + random.Below(300);
  person.address = std::string(city.name) + district + street + std::to_string(houseNumber) + "号";
  person.postcode = city.postcode;
  person.phone = PhoneNumber(random, city);
  // The fax is a number of its own in the same city, drawn only when the 30 percent test succeeds.
  person.fax = random.Percent(30) ? PhoneNumber(random, city) : "";
  // Second digit 3 to 9; with the leading 1 and nine more digits the mobile number has 11.
  const int mobilePrefix = 3 + random.Below(7);
  person.mobile = Prefixed("1", std::to_string(mobilePrefix)) + random.Digits(9);
  // Taken from the index and not from a draw, so no two customers share an address.
  person.email = random.Percent(60) ? Prefixed("c", std::to_string(index + 1)) + "@example.com" : "";
  person.openDate = RandomDate(random, 1995, 29);
  // Type 6 is the travel permit of Hong Kong and Macau residents, so the general nationality draw
  // below must not apply to it.
  if (person.idType == 6) {
    person.nationality = random.Percent(50) ? "HKG" : "MAC";
  } else if (random.Percent(8)) {
    person.nationality = kForeignNationalities[random.Below(static_cast<int>(kForeignNationalities.size()))];
  } else {
    person.nationality = "CHN";
  }
  // Institutions have no sex and use up no draw here. For persons 3 in 100 are unknown and the
  // rest split evenly between 1 and 2.
  person.sex = person.institution ? 0 : (random.Percent(3) ? 0 : 1 + random.Below(2));
  person.risk = std::to_string(1 + random.Below(5));
  return person;
}

}  // namespace movara::server
