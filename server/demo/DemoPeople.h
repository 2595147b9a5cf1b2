#pragma once
// Made-up customers for demo databases: names (with characters outside
// GB2312, and 億 whose GBK trail byte is '|'), identity numbers with a valid
// check character, addresses and contact data. Deterministic: the same
// generator state gives the same person on every platform.

#include <cstdint>
#include <string>
#include <string_view>

namespace movara::server {

// splitmix64; unlike the standard distributions its output is fixed.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // 0 <= result < bound (bound > 0).
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
  bool Percent(int percent) { return Below(100) < percent; }
  // `count` decimal digits.
  std::string Digits(int count);

 private:
  uint64_t state_;
};

struct DemoPerson {
  std::string name;  // UTF-8, at most 16 GBK bytes
  int institution = 0;
  int idType = 0;    // ZJLB 0..14
  std::string idNumber;
  std::string address;
  std::string postcode;
  std::string phone;
  std::string fax;
  std::string mobile;
  std::string email;
  int openDate = 0;  // YYYYMMDD
  std::string nationality;
  int sex = 0;       // 0 unknown, 1, 2
  std::string risk;  // "1".."5"
};

// Person number `index` (customers with index % 10 == 0 cycle through every
// identity-document type; types 10 and up are institutions).
DemoPerson MakePerson(DemoRandom& random, int64_t index);

// The check character of an 18-character identity number (ISO 7064
// MOD 11-2) computed over its first 17 digits.
char IdCheckCharacter(std::string_view first17);

}  // namespace movara::server
