// The bounded trim, ltrim, rtrim and like give what SQLite's own give: both
// answer the same generated calls (ASCII case, multi-byte and malformed
// characters, NULs, escapes, NULL arguments), and the bounded ones stay
// fast where SQLite's take quadratic time.

#include "server/sqlite/SqlFunctions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace movara::server::sqlite {
namespace {

using Argument = std::optional<std::string>;  // nullopt: NULL

// type is an SQLite type code, or -1 when the call failed, so errors are compared by their message
// like any other result.
struct Result {
  int type = SQLITE_NULL;
  std::string bytes;  // the text, the integer's digits or the error message
  friend bool operator==(const Result&, const Result&) = default;
};

// An in-memory database that answers single function calls, with SQLite's own functions or, if
// bounded, with the replacements registered under the same names.
class Connection {
 public:
  explicit Connection(bool bounded) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    if (bounded) {
      EXPECT_TRUE(RegisterBoundedFunctions(db_));
    }
  }
  ~Connection() { sqlite3_close(db_); }

  Result Call(const std::string& function, const std::vector<Argument>& arguments) {
    std::string sql = "SELECT " + function + "(";
    for (size_t i = 0; i < arguments.size(); ++i) sql += (i ? ",?" : "?");
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, (sql + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    for (size_t i = 0; i < arguments.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (arguments[i]) {
        // The length is given because a text may hold NULs, which would otherwise end it. An empty
        // string still binds as a text, not as NULL.
        sqlite3_bind_text(stmt, index, arguments[i]->data(), static_cast<int>(arguments[i]->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(stmt, index);
      }
    }
    Result result;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // The type is read first: column_blob may convert the value, an integer to its digits for
      // one, and the type is undefined after that. For a value of length zero the pointer may be
      // null, and bytes stays empty.
      result.type = sqlite3_column_type(stmt, 0);
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
      if (bytes != nullptr) result.bytes.assign(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    } else {
      result.type = -1;
      result.bytes = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return result;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string Printable(const Argument& argument) {
  if (!argument) return "NULL";
  std::string text = "'";
  // Unsigned, or bytes from 0x80 up would be negative where char is signed and print as more than
  // two digits.
  for (unsigned char c : *argument) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text + "'";
}

class Generator {
 public:
  Argument Text(size_t maxPieces, bool mayBeNull) {
    if (mayBeNull && Pick(20) == 0) return std::nullopt;
    // Some pieces are malformed alone but can join: C3 followed by 80 makes a valid two-byte
    // character, while C0 is never valid in UTF-8.
    static const std::vector<std::string> kPieces = {
        "a", "A", "b", "Z", "%", "_", "\\", " ", "x", "\xC3\xA9" /* é */, "\xC3\x89" /* É */,
        "\xE4\xB8\xAD" /* 中 */, "\xC0", "\x80", "\xC3", std::string(1, '\0'), "\xEF\xBF\xBD", "%%", "ab"};
    std::string text;
    const size_t pieces = Pick(maxPieces + 1);
    for (size_t i = 0; i < pieces; ++i) text += kPieces[Pick(kPieces.size())];
    return text;
  }
  // Gives 0 to n - 1, since the distribution includes both ends; n must be at least 1.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

 private:
  // The fixed seed makes each run generate the same calls, so a mismatch can be repeated.
  std::mt19937 random_{20240611};
};

TEST(BoundedSqlFunctions, AnswerAsSqlitesOwnForGeneratedCalls) {
  Connection builtIn(false), bounded(true);
  Generator generate;
  // Besides usable escapes there are some that are not a single character, such as ab and the
  // empty text; there both connections must give the same error.
  const std::vector<Argument> escapes = {"\\", "%", "_", "\xC3\xA9", "a", "ab", "", std::nullopt, "\xC0\x80"};
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string function;
    std::vector<Argument> arguments;
    switch (generate.Pick(5)) {
      case 0:
      case 1:
        function = "like";
        // Called as a function, like takes the pattern first and the text second.
        arguments = {generate.Text(6, true), generate.Text(8, true)};
        if (generate.Pick(3) == 0) arguments.push_back(escapes[generate.Pick(escapes.size())]);
        break;
      default: {
        static const char* const kTrims[] = {"trim", "ltrim", "rtrim"};
        function = kTrims[generate.Pick(3)];
        arguments = {generate.Text(8, true)};
        if (generate.Pick(4) != 0) arguments.push_back(generate.Text(4, true));
      }
    }
    const Result expected = builtIn.Call(function, arguments);
    const Result actual = bounded.Call(function, arguments);
    std::string call = function + "(";
    for (const Argument& argument : arguments) call += Printable(argument) + ",";
    ASSERT_EQ(actual, expected) << call << ") gives " << actual.type << " " << Printable(actual.bytes)
                                << ", SQLite's " << expected.type << " " << Printable(expected.bytes);
    ++compared;
  }
  EXPECT_EQ(compared, 20000);
}

TEST(BoundedSqlFunctions, TrimStaysFastWhereSqlitesOwnIsQuadratic) {
  Connection bounded(true);
  const std::string text(16384, 'x');
  // A plain scan of the set for each character would make 16384 * 16384 = 268435456 comparisons
  // per call. The 100 ms below cover both calls together.
  const std::string set = std::string(16383, 'y') + "x";  // every character of the text is the set's last
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bounded.Call("trim", {text, set}), (Result{SQLITE_TEXT, ""}));
  EXPECT_EQ(bounded.Call("ltrim", {text + "z", set}), (Result{SQLITE_TEXT, "z"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace movara::server::sqlite
