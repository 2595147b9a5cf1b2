// The gate of request 400001 piece by piece: the lexer and its caps, the
// shapes, the construct check, the allow-list's file and the command that
// prints a shape.

#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/StatementsCommand.h"
#include "server/shapes/AllowList.h"
#include "server/shapes/Constructs.h"
#include "server/shapes/Lexer.h"
#include "server/shapes/Shape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace movara::server::testing {
namespace {

using shapes::Dialect;
using shapes::Token;
using Kind = Token::Kind;

// The tokens point into `sql`, which must outlive them.
std::vector<Token> Lexed(const std::string& sql, const shapes::Caps& caps = {}) {
  // A gtest ASSERT cannot stand in a function that returns a value, so a failed Lex is only
  // recorded here and the caller goes on with whatever tokens were read.
  std::vector<Token> tokens;
  std::string why;
  EXPECT_TRUE(shapes::Lex(sql, caps, tokens, why)) << why << ": " << sql;
  return tokens;
}

// "Kind:text" of each token, joined by blanks; foreign and one-engine
// lexemes marked "!" and "pg"/"lite".
std::string Described(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& token : tokens) {
    // Indexed by the numeric value of Token::Kind, so the letters must keep the order of its
    // enumerators, and a new enumerator needs a letter or the lookup reads past the array. As the
    // cases use them: word, quoted name, text, number, symbol.
    static const char* const kKinds[] = {"w", "q", "t", "n", "s"};
    if (!text.empty()) text += ' ';
    text += kKinds[static_cast<int>(token.kind)];
    text += ':';
    text += token.text;
    if (token.dialect == Dialect::PostgresOnly) text += "(pg)";
    if (token.dialect == Dialect::SqliteOnly) text += "(lite)";
    if (token.dialect == Dialect::Foreign) text += "(!)";
  }
  return text;
}

// Lexemes of one engine or of neither do not make Lex fail: they come back marked, and Reduce is
// what refuses them.
TEST(Lexer, ReadsEachLexemeAsBothEnginesDoAndMarksTheRest) {
  struct Case {
    const char* what;
    std::string sql;
    const char* tokens;
  };
  // A sign is a symbol of its own: e<=-1 ends in s:<=, s:- and n:1. Digits that run into letters
  // stay one lexeme, so 1_000 is a single foreign number, not the number 1 followed by a name. An
  // unterminated comment is no error, unlike an unterminated text or name in the refusal cases
  // below.
  const Case cases[] = {
      {"words, names, numbers", "select A.KHH, \"x y\" from t1 where N >= 1.5e3",
       "w:select w:A s:. w:KHH s:, q:\"x y\" w:from w:t1 w:where w:N s:>= n:1.5e3"},
      {"a quote doubled stays in its text", "SELECT 'it''s' AS x", "w:SELECT t:'it''s' w:AS w:x"},
      {"a quote doubled in a name", "SELECT \"a\"\"b\" FROM t", "w:SELECT q:\"a\"\"b\" w:FROM w:t"},
      {"comments and blanks", "SELECT--a\n\tKHH /* ; 'x */FROM t -- end", "w:SELECT w:KHH w:FROM w:t"},
      {"a comment's marks inside a text", "SELECT '--x /*' AS a", "w:SELECT t:'--x /*' w:AS w:a"},
      {"an unterminated comment ends the statement", "SELECT a FROM t; /* unterminated",
       "w:SELECT w:a w:FROM w:t s:;"},
      {"operators, longest first", "a<>b AND c!=d OR e<=-1", "w:a s:<> w:b w:AND w:c s:!= w:d w:OR w:e s:<= s:- n:1"},
      {"concatenation", "a||b", "w:a s:|| w:b"},
      {"PostgreSQL's own texts and casts", "SELECT $$a;b$$, $x$ $y $x$, E'\\'', a::text",
       "w:SELECT t:$$a;b$$(pg) s:, t:$x$ $y $x$(pg) s:, t:E'\\''(pg) s:, w:a s:::(pg) w:text"},
      {"SQLite's own names and equality", "SELECT [a b], `c` FROM t WHERE a == 1",
       "w:SELECT q:[a b](lite) s:, q:`c`(lite) w:FROM w:t w:WHERE w:a s:==(lite) n:1"},
      {"parameters of every kind", "? ?1 :a @a $1 $a", "s:?(!) s:?1(!) s::a(!) s:@a(!) s:$1(!) s:$a(!)"},
      {"prefixed texts", "X'00' B'1' N'a' U&'a'", "t:X'00'(!) t:B'1'(!) t:N'a'(!) t:U&'a'(!)"},
      {"numbers run into letters", "0x1F 1_000 12ab", "n:0x1F(!) n:1_000(!) n:12ab(!)"},
      {"a name with a dollar", "a$b", "w:a$b(!)"},
      {"a stray character", "a \\ b", "w:a s:\\(!) w:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Described(Lexed(c.sql)), c.tokens);
  }
}

TEST(Lexer, KeepsGbkCharactersWholeInTextsAndNames) {
  // 億 is 83 7C in GBK, 乗 81 5C, 昞 95 5C: second bytes "|" and "\", and
  // the server reads statements in UTF-8 after converting them.
  const std::string gbk = "SELECT KHH AS \xB1\xEA\xCA\xB6 FROM tKHXX WHERE KHXM = '\x83\x7C\x81\x5C' OR KHXM = '\x95\x5C'";
  const std::string utf8 = GbkToUtf8(gbk);
  // Guards the test itself: if the conversion left the bytes alone, the checks below would run
  // over GBK instead of UTF-8.
  ASSERT_NE(utf8, gbk);
  const std::vector<Token> tokens = Lexed(utf8);
  // Seven tokens up to WHERE, then name, =, text, OR, name, = and text. An ASSERT, because
  // tokens[3], the alias, is read next.
  ASSERT_EQ(tokens.size(), 14u) << Described(tokens);
  EXPECT_EQ(tokens[3].kind, Kind::Word);
  EXPECT_EQ(Utf8ToGbk(std::string(tokens[3].text)), "\xB1\xEA\xCA\xB6");
  shapes::Shape shape;
  Refusal refusal;
  ASSERT_TRUE(shapes::Reduce(tokens, shape, refusal)) << refusal.text;
  ASSERT_EQ(shape.Literals().size(), 2u);
  EXPECT_EQ(Utf8ToGbk(shape.Literals()[0].value), "\x83\x7C\x81\x5C");
  EXPECT_EQ(Utf8ToGbk(shape.Literals()[1].value), "\x95\x5C");
  // A text's bytes, GBK as they are, never end it early either.
  const std::string bytes = "SELECT '\x83\x7C\x95\x5C''' AS a";
  // The byte 5C stands right before a quote. Taken as an escape it would swallow that quote; read
  // as plain text, the next two quotes are one doubled quote and the third ends the text.
  const std::vector<Token> raw = Lexed(bytes);
  ASSERT_EQ(raw.size(), 4u);
  EXPECT_EQ(raw[1].text, "'\x83\x7C\x95\x5C'''");
}

TEST(Lexer, RefusesWhatItCannotReadAndEveryCapAtOnce) {
  // Small enough that short statements pass them. A case should stay within the caps it does not
  // name, or it could be refused for another reason than its own.
  shapes::Caps small;
  small.bytes = 200;
  small.tokens = 20;
  small.depth = 3;
  small.selects = 3;
  small.tableReferences = 3;
  struct Case {
    const char* what;
    std::string sql;
    const char* reason;  // a part of the text
  };
  // The NUL case gives its length, 8 characters and the NUL, since a plain C string would end
  // before it. The last case has exactly 20 tokens and 3 SELECTs, both at their caps, and names
  // only three tables: it is over the table cap because the parenthesized queries in FROM count as
  // references too.
  const Case cases[] = {
      {"a NUL byte", std::string("SELECT 1\0", 9), "NUL"},
      {"an open text", "SELECT 'abc", "字符串"},
      {"an open name", "SELECT \"abc", "名字"},
      {"an open bracketed name", "SELECT [abc", "名字"},
      {"an open dollar text", "SELECT $t$abc", "字符串"},
      {"a comment in a comment", "SELECT /* a /* b */ */ 1", "注释"},
      {"a closing parenthesis too many", "SELECT a) FROM t", "括号"},
      {"too long", "SELECT '" + std::string(200, 'x') + "'", "字节"},
      {"too many tokens", "SELECT a, b, c, d, e, f, g, h, i, j, k FROM t", "个词"},
      {"too deep", "SELECT ((((a))))", "括号嵌套"},
      {"too many queries", "SELECT a FROM t UNION SELECT a FROM t UNION SELECT a FROM t UNION SELECT 1",
       "SELECT"},
      {"too many tables", "SELECT a FROM t, u, v JOIN w ON 1", "表"},
      {"too many tables in subqueries", "SELECT a FROM (SELECT a FROM t, u) x, (SELECT b FROM v) y", "表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Token> tokens;
    std::string why;
    EXPECT_FALSE(shapes::Lex(c.sql, small, tokens, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  // At the caps themselves, a statement passes.
  std::vector<Token> tokens;
  std::string why;
  // Three references, t, the parenthesized query and v, meet tableReferences = 3; a cap refuses
  // only what goes past it.
  EXPECT_TRUE(shapes::Lex("SELECT a FROM t, (SELECT b FROM v)", small, tokens, why)) << why;
}

TEST(Lexer, TheDoublingChainOfCommonTableExpressionsIsRefusedAtItsTableReferences) {
  // Each expression reads the one before twice: 21 of them would make
  // SQLite expand two million reads while it compiles.
  std::string sql = "WITH a0(x) AS (SELECT 1)";
  // Step i adds two references to the expression before it, so the text names 2 * 21 + 1 = 43
  // tables once the final SELECT is added, while the reads behind them double at each step to 2^21
  // = 2,097,152. The text itself stays short, so its length would not give it away.
  for (int i = 1; i <= 21; ++i) {
    const std::string before = "a" + std::to_string(i - 1);
    sql += ", a" + std::to_string(i) + "(x) AS (SELECT p.x FROM " + before + " p, " + before + " q)";
  }
  sql += " SELECT count(*) AS N FROM a21";
  std::vector<Token> tokens;
  std::string why;
  EXPECT_FALSE(shapes::Lex(sql, shapes::Caps{}, tokens, why));
  EXPECT_NE(why.find("表"), std::string::npos) << why;
}

TEST(Lexer, AHugeStatementIsRefusedByItsLengthAndTheLargestOnesAtTheirFirstCap) {
  // Read in one pass: a statement past the byte cap is refused before a
  // byte is read, and the worst ones under it stop at the cap they pass
  // first, however long the rest.
  const shapes::Caps caps;
  struct Case {
    const char* what;
    std::string sql;
    const char* reason;
    size_t tokensAtMost;
  };
  // Over the byte cap, no token may come out. Each opening parenthesis goes one level deeper, so
  // that case must end within caps.depth tokens; commas open nothing and run into the token cap.
  // The last case is exactly caps.bytes long, blanks plus four characters, so it passes the length
  // check and fails only at the comment opened inside a comment.
  const Case cases[] = {
      {"64 MiB", std::string(64u << 20, 'a'), "字节", 0},
      {"parentheses only", std::string(caps.bytes, '('), "括号嵌套", caps.depth},
      {"commas only", std::string(caps.bytes, ','), "个词", caps.tokens},
      {"a comment in a comment at the end", std::string(caps.bytes - 4, ' ') + "/*/*", "注释", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Token> tokens;
    std::string why;
    EXPECT_FALSE(shapes::Lex(c.sql, caps, tokens, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_LE(tokens.size(), c.tokensAtMost);
  }
}

// One statement with the shape and literals expected of it. In a shape, ? stands for a text and #
// for a number, while ?* and #* stand for a whole list whatever its length. The literals, those of
// lists included, are in the order of the statement.
struct ShapeCase {
  const char* what;
  std::string sql;
  const char* shape;
  std::vector<std::string> literals;
};

TEST(Shapes, TakeOutLiteralsAndListsAndNormalizeKeywordsBlanksAndComments) {
  // A list folds into ?* or #* only if its members are of one kind and it follows a column that is
  // not itself the right side of a comparison. In a = b IN (1, 2) the members stay separate slots;
  // an engine that writes lists as = ANY, as in the Render test below, would otherwise get a = b =
  // ANY (...).
  const ShapeCase cases[] = {
      {"a text and a number", "select a.KHH from tKHXX a where a.KHH = 'x' and a.ZHZT <> 3",
       "SELECT a.KHH FROM tKHXX a WHERE a.KHH = ? AND a.ZHZT <> #", {"x", "3"}},
      {"blanks, comments, case, semicolons",
       "SELECT  KHH\n-- c\nfRoM /* x */ tKHXX Where KHH IN ('a', 'b','c');;",
       "SELECT KHH FROM tKHXX WHERE KHH IN (?*)", {"a", "b", "c"}},
      {"a list of one", "SELECT KHH FROM tKHXX WHERE KHH IN ('a')", "SELECT KHH FROM tKHXX WHERE KHH IN (?*)", {"a"}},
      {"numbers", "SELECT KHH FROM tKHXX WHERE JGBZ IN (1, 2.5)", "SELECT KHH FROM tKHXX WHERE JGBZ IN (#*)",
       {"1", "2.5"}},
      {"NOT IN", "SELECT KHH FROM tKHXX WHERE NOT KHH NOT IN ('a')",
       "SELECT KHH FROM tKHXX WHERE NOT KHH NOT IN (?*)", {"a"}},
      {"a mixed list stays literals", "SELECT KHH FROM tKHXX WHERE KHH IN ('a', 1)",
       "SELECT KHH FROM tKHXX WHERE KHH IN (?, #)", {"a", "1"}},
      {"a list after no column stays literals", "SELECT KHH FROM tKHXX WHERE 'a' IN ('a', 'b')",
       "SELECT KHH FROM tKHXX WHERE ? IN (?, ?)", {"a", "a", "b"}},
      {"a list compared after another comparison stays literals", "SELECT KHH FROM t WHERE a = b IN (1, 2)",
       "SELECT KHH FROM t WHERE a = b IN (#, #)", {"1", "2"}},
      {"calls are written tight, quotes undone",
       "SELECT coalesce ( B.YHZH , 'it''s' ) AS YHZH, count( * ) AS N FROM t B",
       "SELECT COALESCE(B.YHZH, ?) AS YHZH, count(*) AS N FROM t B", {"it's"}},
      {"quoted names as written", "SELECT \"a\"\"b\" FROM \"T\"", "SELECT \"a\"\"b\" FROM \"T\"", {}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    shapes::Shape shape;
    Refusal refusal;
    ASSERT_TRUE(shapes::Reduce(Lexed(c.sql), shape, refusal)) << refusal.text;
    EXPECT_EQ(shape.Text(), c.shape);
    std::vector<std::string> literals;
    for (const shapes::Literal& literal : shape.Literals()) literals.push_back(literal.value);
    EXPECT_EQ(literals, c.literals);
  }
}

TEST(Shapes, GiveEachSlotItsKindAndLetAnEngineWriteItsOwnParameters) {
  shapes::Shape shape;
  Refusal refusal;
  // The string and the tokens that point into it are temporaries that end with this statement,
  // while shape is read further down, so a Shape must own its text and its literals.
  ASSERT_TRUE(shapes::Reduce(
      Lexed("SELECT KHH FROM t WHERE YYB IN ('a','b') AND ZHZT <> 3 AND SRYE > 9.5 AND KHH NOT IN (1, 99999999999999999999)"),
      shape, refusal));
  using LK = shapes::Literal::Kind;
  // A list gives all its members one kind. In (1, 99999999999999999999) the second has 20 digits,
  // above the 64-bit maximum of 9223372036854775807, so it is a Real and takes the 1 with it; the
  // 3 in ZHZT <> 3 stands alone and is an Integer.
  const std::vector<LK> kinds = {LK::Text, LK::Text, LK::Integer, LK::Real, LK::Real, LK::Real};
  ASSERT_EQ(shape.Literals().size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(shape.Literals()[i].kind, kinds[i]) << i;
  int parameter = 0;
  // The callback runs once per slot, not per literal: six literals sit in four slots, and
  // slot.count says how many belong to each. For a list it writes the operator too, because Render
  // leaves out IN or NOT IN along with the list; slot.negated tells which it was. Here $1/2 reads
  // as parameter 1 with 2 values.
  const std::string text = shape.Render([&](std::string& out, const shapes::Slot& slot) {
    out += slot.kind == shapes::Slot::Kind::List ? (slot.negated ? "<> ALL ($" : "= ANY ($") : "$";
    out += std::to_string(++parameter);
    out += "/" + std::to_string(slot.count);
    if (slot.kind == shapes::Slot::Kind::List) out += ")";
  });
  EXPECT_EQ(text, "SELECT KHH FROM t WHERE YYB = ANY ($1/2) AND ZHZT <> $2/1 AND SRYE > $3/1 AND KHH <> ALL ($4/2)");
}

TEST(Shapes, OnlyOnePortableStatementHasAShape) {
  struct Case {
    const char* what;
    const char* sql;
    int32_t code;
  };
  // All of these get through Lex, which Lexed checks, so the refusal is Reduce's own. Semicolons
  // with no statement between them do not count as a second one, and the semicolon inside 'a;b'
  // separates nothing: that case is refused for the SELECT 1 behind it.
  const Case cases[] = {
      {"nothing", "", kCodeNoStatement},
      {"semicolons and a comment", " ; ; -- x", kCodeNoStatement},
      {"a second statement", "SELECT a FROM t; DELETE FROM t", kCodeSecondStatement},
      {"a second statement after a text", "SELECT 'a;b' AS a; SELECT 1", kCodeSecondStatement},
      {"a PostgreSQL text", "SELECT $$a$$ AS a FROM t", kCodeStatementInvalid},
      {"a SQLite name", "SELECT [a] FROM t", kCodeStatementInvalid},
      {"a parameter", "SELECT a FROM t WHERE a = ?", kCodeStatementInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shapes::Shape shape;
    Refusal refusal;
    EXPECT_FALSE(shapes::Reduce(Lexed(c.sql), shape, refusal));
    EXPECT_EQ(refusal.code, c.code) << refusal.text;
  }
}

// A digest is 16 lower-case hexadecimal digits; the same text gives the same digest again, and one
// differing column name gives another.
TEST(Shapes, DigestsNameShapesByTheirText) {
  const std::string a = shapes::Digest("SELECT KHH FROM tKHXX WHERE KHH IN (?*)");
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a, shapes::Digest("SELECT KHH FROM tKHXX WHERE KHH IN (?*)"));
  EXPECT_NE(a, shapes::Digest("SELECT KHH FROM tKHXX WHERE YYB IN (?*)"));
}

// Returns what CheckConstructs says. A statement that Reduce already refuses fails the test,
// because a mere false would let a refusal case pass without CheckConstructs having run.
bool Admitted(const std::string& sql, Refusal& refusal) {
  shapes::Shape shape;
  if (!shapes::Reduce(Lexed(sql), shape, refusal)) {
    ADD_FAILURE() << refusal.text << ": " << sql;
    return false;
  }
  return shapes::CheckConstructs(shape.Tokens(), refusal);
}

TEST(Constructs, AdmitTheModulesFormsAndHarmlessOnesAlike) {
  // Subqueries appear here in FROM, and in WHERE as EXISTS or IN terms joined by the outermost
  // AND, with or without NOT. Parentheses, OR and NOT are used around plain comparisons.
  const char* const admitted[] = {
      "SELECT A.KHH, A.KHXM, COALESCE(B.YHZH, '') AS YHZH FROM tZJZH A LEFT OUTER JOIN"
      " (SELECT YHZH, ZJZH, BZ FROM tYZZZDY WHERE YHDM IN ('GSYH')) B ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ"
      " WHERE A.YYB IN ('0101') AND A.ZHZT <> 3 AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)",
      "SELECT * FROM tZJZH",
      "SELECT DISTINCT A.* FROM tZJZH AS A INNER JOIN tYZZZDY B ON A.ZJZH = B.ZJZH CROSS JOIN tCGZHDY C, tKHXX D",
      "SELECT count(*) AS N, count(DISTINCT KHH) AS M, min(SRYE) AS S, max(YYB) Y, sum(SRYE), avg(SRYE) FROM tZJZH",
      "SELECT YYB, count(*) AS N FROM tZJZH WHERE KHXM IS NOT NULL GROUP BY YYB ORDER BY YYB DESC, N LIMIT 5 OFFSET 2",
      "SELECT KHH FROM tZJZH WHERE (YYB = '0101' OR YYB = '0102') AND NOT (ZHZT = 3) AND KHH IN (SELECT KHH FROM tKHXX)",
      "SELECT KHH FROM tZJZH WHERE ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL) AND KHH IS NULL",
      "SELECT (KHH) AS K FROM tKHXX WHERE ((KHH = 'a')) AND KHH >= '0' AND KHH < 'z' AND KHH != 'm'",
  };
  for (const char* sql : admitted) {
    SCOPED_TRACE(sql);
    Refusal refusal;
    EXPECT_TRUE(Admitted(sql, refusal)) << refusal.text;
  }
}

TEST(Constructs, RefuseWhatTheModuleNeverBuildsNamingTheConstruct) {
  struct Case {
    const char* what;
    const char* sql;
    const char* names;  // a part of the refusal's text
    // Calls of functions that are not admitted, CAST among them, name kCodeFunctionRefused
    // instead; COALESCE or count with a wrong number of arguments keeps this default.
    int32_t code = kCodeConstructRefused;
  };
  // Many rows sit just beside an admitted form: * is fine as a select list or in count(*) but not
  // between operands, and EXISTS passes as a term of the outermost AND but not under OR, in
  // parentheses or in the select list. The lexer splits -1 into two tokens, so a negative number
  // is refused for its sign.
  const Case cases[] = {
      {"CASE", "SELECT CASE WHEN KHH = 'a' THEN 1 ELSE 0 END AS N FROM tKHXX", "CASE"},
      {"arithmetic", "SELECT SRYE * 2 AS SRYE FROM tZJZH", "*"},
      {"a sign", "SELECT KHH FROM tZJZH WHERE ZHZT <> -1", "-"},
      {"concatenation", "SELECT KHH || YYB AS K FROM tZJZH", "||"},
      {"another function", "SELECT abs(JGBZ) AS J FROM tKHXX", "abs", kCodeFunctionRefused},
      {"a function of the engine", "SELECT txid_current() AS T FROM tKHXX", "txid_current", kCodeFunctionRefused},
      {"a cast", "SELECT CAST(KHH AS INTEGER) AS K FROM tKHXX", "CAST", kCodeFunctionRefused},
      {"LIKE", "SELECT KHH FROM tKHXX WHERE KHXM LIKE 'a%'", "LIKE"},
      {"BETWEEN", "SELECT KHH FROM tKHXX WHERE KHH BETWEEN 'a' AND 'b'", "BETWEEN"},
      {"FULL JOIN", "SELECT a.KHH FROM tKHXX a FULL JOIN tKHXX b ON a.KHH = b.KHH", "FULL"},
      {"RIGHT JOIN", "SELECT a.KHH FROM tKHXX a RIGHT JOIN tKHXX b ON a.KHH = b.KHH", "RIGHT"},
      {"NATURAL JOIN", "SELECT KHH FROM tKHXX a NATURAL JOIN tKHXX b", "NATURAL"},
      {"USING", "SELECT KHH FROM tKHXX a JOIN tKHXX b USING (KHH)", "USING"},
      {"a join without ON", "SELECT a.KHH FROM tKHXX a JOIN tKHXX b", "ON"},
      {"a window", "SELECT count(*) OVER () AS N FROM tKHXX", "OVER"},
      {"a common table expression", "WITH X AS (SELECT KHH FROM tKHXX) SELECT KHH FROM X", "WITH"},
      {"a compound query", "SELECT KHH FROM tKHXX UNION SELECT KHH FROM tZJZH", "UNION"},
      {"HAVING", "SELECT YYB FROM tKHXX GROUP BY YYB HAVING count(*) > 1", "HAVING"},
      {"a scalar subquery", "SELECT (SELECT count(*) FROM tKHXX) AS N FROM tZJZH", "子查询"},
      {"a scalar subquery compared", "SELECT KHH FROM tZJZH WHERE KHH = (SELECT max(KHH) FROM tKHXX)", "子查询"},
      {"EXISTS under OR", "SELECT KHH FROM tZJZH WHERE KHH = 'a' OR EXISTS (SELECT 1 FROM tKHXX)", "子查询"},
      {"EXISTS in parentheses", "SELECT KHH FROM tZJZH WHERE (KHH = 'a' AND EXISTS (SELECT 1 FROM tKHXX))", "子查询"},
      {"IN (SELECT) in ON", "SELECT a.KHH FROM tZJZH a JOIN tKHXX b ON b.KHH IN (SELECT KHH FROM tKHXX)", "子查询"},
      {"EXISTS in the select list", "SELECT EXISTS (SELECT 1 FROM tKHXX) AS E FROM tZJZH", "EXISTS"},
      {"a schema before a table", "SELECT KHH FROM main.tKHXX", "模式名"},
      {"no FROM", "SELECT 1 AS N", "不是本模块"},
      {"a chain of comparisons", "SELECT KHH FROM tKHXX WHERE KHH = YYB = 'a'", "="},
      {"a column as a condition", "SELECT KHH FROM tKHXX WHERE KHH AND YYB = 'a'", "AND"},
      {"a comparison in the select list", "SELECT KHH = 'a' AS E FROM tKHXX", "="},
      {"COALESCE of one", "SELECT COALESCE(KHH) AS K FROM tKHXX", "不是本模块"},
      {"count of two", "SELECT count(KHH, YYB) AS N FROM tKHXX", "不是本模块"},
      {"TRUE", "SELECT KHH FROM tKHXX WHERE TRUE", "TRUE"},
      {"two aliases", "SELECT KHH FROM tKHXX x y", "不是本模块"},
      {"LIMIT without a number", "SELECT KHH FROM tKHXX LIMIT KHH", "不是本模块"},
      {"WHERE twice", "SELECT KHH FROM tKHXX WHERE KHH = 'a' WHERE KHH = 'b'", "WHERE"},
      {"a lock", "SELECT KHH FROM tKHXX FOR UPDATE", "FOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal refusal;
    EXPECT_FALSE(Admitted(c.sql, refusal));
    EXPECT_EQ(refusal.code, c.code) << refusal.text;
    EXPECT_NE(refusal.text.find(c.names), std::string::npos) << refusal.text;
  }
}

TEST(AllowList, TakesShapesAsTheCommandWritesThemAndNothingElse) {
  shapes::AllowList list;
  std::string error;
  // One text with what Add tolerates: a comment, an empty line, a CRLF ending, blanks around a
  // shape and a shape given twice.
  ASSERT_TRUE(list.Add("-- the firm's report\n\nSELECT KHH FROM tKHXX WHERE YYB IN (?*) AND KHRQ > #\r\n"
                       "  SELECT KHH FROM tKHXX WHERE KHH = ?  \nSELECT KHH FROM tKHXX WHERE KHH = ?\n",
                       "firm.txt", error))
      << error;
  // In the order of the file, not sorted: the YYB shape stays ahead of the KHH one. The duplicate
  // is kept once.
  EXPECT_EQ(list.Shapes(), (std::vector<std::string>{"SELECT KHH FROM tKHXX WHERE YYB IN (?*) AND KHRQ > #",
                                                     "SELECT KHH FROM tKHXX WHERE KHH = ?"}));
  EXPECT_TRUE(list.Contains("SELECT KHH FROM tKHXX WHERE KHH = ?"));
  EXPECT_FALSE(list.Contains("SELECT KHH FROM tKHXX WHERE KHH = #"));

  struct Case {
    const char* what;
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"a statement, not its shape", "SELECT KHH FROM tKHXX WHERE KHH = 'a'", "line 2: not written as a shape"},
      {"keywords in lower case", "-- x\nselect KHH from tKHXX", "line 3: not written as a shape"},
      {"two statements", "SELECT KHH FROM tKHXX; SELECT KHH FROM tKHXX", "line 2: no statement shape"},
      {"a construct never admitted", "SELECT KHH FROM tKHXX a FULL JOIN tKHXX b ON a.KHH = b.KHH",
       "line 2: a construct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shapes::AllowList refused;
    EXPECT_FALSE(refused.Add(std::string("SELECT KHH FROM tKHXX\n") + c.text, "firm.txt", error));
    EXPECT_NE(error.find(std::string("firm.txt, ") + c.reason), std::string::npos) << error;
    EXPECT_TRUE(refused.Shapes().empty());
  }
  EXPECT_FALSE(list.Add("SELECT KHH FROM tKHXX WHERE KHH = 'a'", "firm.txt", error));
  EXPECT_NE(error.find("firm.txt, line 1"), std::string::npos) << error;
}

// Runs PrintShape over in-memory streams and returns its status and output; errors is overwritten
// on each call, so one string can serve several.
std::pair<int, std::string> ShapeCommand(const std::string& input, std::string& errors) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* out = nullptr;
  size_t outSize = 0;
  char* err = nullptr;
  size_t errSize = 0;
  std::FILE* output = open_memstream(&out, &outSize);
  std::FILE* error = open_memstream(&err, &errSize);
  const int status = PrintShape(in, output, error);
  // open_memstream sets its pointer and size when the stream is flushed or closed, so both streams
  // are closed before out and err are read. The buffers come from malloc and belong to the caller,
  // hence the two calls of free after copying.
  std::fclose(in);
  std::fclose(output);
  std::fclose(error);
  std::string printed(out, outSize);
  errors.assign(err, errSize);
  std::free(out);
  std::free(err);
  return {status, printed};
}

TEST(StatementsCommand, PrintsTheShapeAndItsDigestOrWhyTheServerWouldRefuseIt) {
  std::string errors;
  const auto [status, printed] = ShapeCommand("select KHH from tKHXX\nwhere KHH in ('1','2') -- two\n", errors);
  EXPECT_EQ(status, 0) << errors;
  const std::string shape = "SELECT KHH FROM tKHXX WHERE KHH IN (?*)";
  // The digest is printed as a comment line, which the allow-list skips; that lets it take the
  // whole output below.
  EXPECT_EQ(printed, shape + "\n-- digest " + shapes::Digest(shape) + "\n");
  // What it prints, the allow-list takes as it is.
  shapes::AllowList list;
  std::string error;
  EXPECT_TRUE(list.Add(printed, "printed", error)) << error;
  EXPECT_TRUE(list.Contains(shape));

  const auto [refused, shown] = ShapeCommand("SELECT abs(JGBZ) AS J FROM tKHXX", errors);
  EXPECT_EQ(refused, 1);
  EXPECT_NE(errors.find("abs"), std::string::npos) << errors;
  // The open text fails in the lexer, before there is a shape, so the output has to stay empty.
  const auto [unread, none] = ShapeCommand("SELECT 'open", errors);
  EXPECT_EQ(unread, 1);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace movara::server::testing
