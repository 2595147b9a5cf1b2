#pragma once
// Resident identity numbers: the old 15-character form (GB11643-1989) turned
// into the 18-character form (GB11643-1999).

namespace bankfile {

constexpr char kIdNumber15[] = "GB11643-1989";
constexpr char kIdNumber18[] = "GB11643-1999";

// Converts `source` from the standard `sourceStandard` to `targetStandard`;
// only kIdNumber15 to kIdNumber18 exists. True: `result` holds the
// 18-character number. False: `result` holds why, the first that applies:
//   a null argument                         "输入参数错" (nothing written when `result` is null)
//   `sourceStandard` not kIdNumber15        "未知原身份证号类型"
//   `source` not 15 decimal digits          "原身份证号不合法"
//   `targetStandard` not kIdNumber18        "未知目标身份证号类型"
// The standards are compared byte for byte. The 18-character number is the
// address code, "19", the rest of the source and the check character of
// ISO 7064 MOD 11-2 ("X" for ten). `result` must hold 21 bytes.
bool ConvertIdNumber(const char* source, char* result, const char* sourceStandard, const char* targetStandard);

}  // namespace bankfile
