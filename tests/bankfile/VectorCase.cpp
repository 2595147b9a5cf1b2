/*
 * Turns a small text file into the three record tables and two settings that a bank-file test
 * feeds to a layout. Lines are read one at a time: settings come first, then each section header
 * appends a row and the key=value lines below it fill that row. Keys and values pass through
 * Decode, so the tables hold GBK. The tables are created late, at the first header or at the end
 * of the file, because a setting may still replace the customer columns until then.
 */
#include "VectorCase.h"

#include "bankfile/CandidateFields.h"
#include "platform/text/Gbk.h"

#include <fstream>

namespace {

// The customer details as the back-end delivers table tKHXX, and tGJDM.
constexpr char kCustomerColumns[] =
    "KHH[C12],KHXM[C16],YYB[C4],JGBZ[I],ZJLB[I],ZJBH[C30],DZ[C60],YZBM[C6],DH[C20],CZ[C20],MOBILE[C11],EMAIL[C60],"
    "KHRQ[I],GJDM[C3],XB[I]";
constexpr char kNationalityColumns[] = "GJBM1[C3],GJBM2[C3],GJMC[C40]";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// UTF-8 text to GBK, with "\xHH" for a raw byte and "\\" for a backslash.
bool Decode(const std::string& text, std::string& gbk) {
  // Ordinary characters collect in `plain` and are converted as a run when an escape or the end
  // arrives, so a multi-byte UTF-8 character is never converted in pieces. Raw bytes go straight
  // to `gbk`.
  gbk.clear();
  std::string plain;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\\') {
      plain += text[pos];
      continue;
    }
    gbk += movara::Utf8ToGbk(plain);
    plain.clear();
    if (text.compare(pos, 2, "\\\\") == 0) {
      gbk += '\\';
      pos += 1;
    } else if (text.compare(pos, 2, "\\x") == 0 && pos + 3 < text.size() && HexDigit(text[pos + 2]) >= 0 &&
               HexDigit(text[pos + 3]) >= 0) {
      gbk += static_cast<char>(HexDigit(text[pos + 2]) * 16 + HexDigit(text[pos + 3]));
      // Skips the x and both digits; the loop's own step passes the backslash. "\x7C" thus adds
      // the single byte 7*16+12 = 124.
      pos += 3;
    } else {
      return false;
    }
  }
  gbk += movara::Utf8ToGbk(plain);
  return true;
}

}  // namespace

bool LoadVectorCase(const std::string& path, VectorCase& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  std::string customerColumns = kCustomerColumns;
  enum class Section { Settings, Customer, Nationality } section = Section::Settings;
  bool defined = false;
  const auto define = [&] {
    defined = out.candidates.Create(candidate::kDefinition) && out.customers.Create(customerColumns.c_str()) &&
              out.nationalities.Create(kNationalityColumns);
    return defined;
  };

  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    if (line.empty() || line[0] == '#') continue;
    if (line == "[customer]" || line == "[nationality]") {
      // No header leads back to the settings, so customer-columns counts only above the first
      // section.
      if (!defined && !define()) return fail("bad customer-columns");
      if (line == "[customer]") {
        section = Section::Customer;
        // Both tables grow together, even if one gets no values, which keeps their row numbers
        // paired.
        out.candidates.Append(nullptr);
        out.customers.Append(nullptr);
      } else {
        section = Section::Nationality;
        out.nationalities.Append(nullptr);
      }
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("neither key=value nor a section");
    std::string key;
    std::string value;
    // The line is split at its first "=" before decoding, so a value may hold "=" as it is, while
    // a key needs "\x3D".
    if (!Decode(line.substr(0, equals), key) || !Decode(line.substr(equals + 1), value)) return fail("bad escape");

    bool known = false;
    switch (section) {
      case Section::Settings:
        if (key == "broker") out.brokerCode = value, known = true;
        if (key == "currency") out.currency = value, known = true;
        if (key == "customer-columns") customerColumns = value, known = true;
        break;
      case Section::Customer:
        // A key that names a candidate field goes there and never reaches the customer table, even
        // if that has a column of the same name.
        known = out.candidates.FindIndex(key.c_str()) >= 0 ? out.candidates.Set(key.c_str(), value.c_str())
                                                           : out.customers.Set(key.c_str(), value.c_str());
        break;
      case Section::Nationality:
        known = out.nationalities.Set(key.c_str(), value.c_str());
        break;
    }
    if (!known) return fail("unknown key or bad value: " + line);
  }
  // A file without any section still gets its three tables, empty.
  if (!defined && !define()) {
    error = path + ": bad customer-columns";
    return false;
  }
  return true;
}
