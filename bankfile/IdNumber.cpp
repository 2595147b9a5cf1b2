/*
 * Turns a 15-digit identity number into the 18-character form: the arguments are checked first,
 * then the number is widened to 17 digits and closed with a computed check character, while a
 * failed check leaves its message in the result buffer.
 */
#include "bankfile/IdNumber.h"

#include <algorithm>
#include <cstring>

namespace bankfile {
namespace {

constexpr int kOldLength = 15;
constexpr int kBodyLength = 17;
constexpr int kAddressLength = 6;

bool Fail(char* result, const char* message) {
  std::strcpy(result, message);
  return false;
}

bool IsOldNumber(const char* source) {
  return std::strlen(source) == kOldLength &&
         std::all_of(source, source + kOldLength, [](char c) { return c >= '0' && c <= '9'; });
}

// ISO 7064 MOD 11-2 over the 17 digits of the body: weight 2^(17-i) mod 11
// for the digit at 0-based position i.
char CheckCharacter(const char* body) {
  constexpr char kCheck[] = "10X98765432";
  int sum = 0;
  int weight = 1;
  for (int i = kBodyLength - 1; i >= 0; --i) {
    // Doubling comes before use, so the last digit weighs 2 and the first 2^17 mod 11 = 7. A sum
    // with remainder 2 picks X from kCheck.
    weight = weight * 2 % 11;
    sum += (body[i] - '0') * weight;
  }
  return kCheck[sum % 11];
}

}  // namespace

bool ConvertIdNumber(const char* source, char* result, const char* sourceStandard, const char* targetStandard) {
  if (!result) return false;
  if (!source || !sourceStandard || !targetStandard) return Fail(result, "输入参数错");
  if (std::strcmp(sourceStandard, kIdNumber15) != 0) return Fail(result, "未知原身份证号类型");
  if (!IsOldNumber(source)) return Fail(result, "原身份证号不合法");
  if (std::strcmp(targetStandard, kIdNumber18) != 0) return Fail(result, "未知目标身份证号类型");

  // Built apart from the result, which may therefore be the source's own buffer; 6 + 2 + 9 digits
  // make the 17.
  char number[kBodyLength + 2];
  std::memcpy(number, source, kAddressLength);
  std::memcpy(number + kAddressLength, "19", 2);
  std::memcpy(number + kAddressLength + 2, source + kAddressLength, kOldLength - kAddressLength);
  number[kBodyLength] = CheckCharacter(number);
  number[kBodyLength + 1] = '\0';
  std::memcpy(result, number, sizeof number);
  return true;
}

}  // namespace bankfile
