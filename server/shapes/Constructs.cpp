/*
 * Reads the tokens of one statement from left to right and accepts them only if they form the
 * restricted SELECT. Checker keeps a stack of frames in place of recursion: QueryStep moves a
 * query through its clauses, and ExpressionStep alternates between taking an operand and looking
 * at what follows it. Both push a frame for what is nested in them. A nested frame hands its
 * result to its parent through Pop, while a clause's expression just leaves and lets the query
 * read the next token. The shared cursor i_ moves only forward, and the first refusal ends the
 * run.
 */
#include "server/shapes/Constructs.h"

#include "server/Codes.h"
#include "server/shapes/Keywords.h"

#include <array>
#include <string>

namespace movara::server::shapes {

namespace {

struct Function {
  std::string_view name;
  size_t minArguments;
  size_t maxArguments;
  bool aggregate;
};

// Both limits count arguments, not commas: COALESCE takes two to eight, the aggregates exactly
// one.
constexpr std::array<Function, 6> kFunctions = {{
    {"COALESCE", 2, 8, false},
    {"COUNT", 1, 1, true},
    {"MIN", 1, 1, true},
    {"MAX", 1, 1, true},
    {"SUM", 1, 1, true},
    {"AVG", 1, 1, true},
}};

constexpr std::array<std::string_view, 7> kComparisons = {"=", "<>", "!=", "<", "<=", ">", ">="};


bool IsComparison(const Token& token) {
  for (std::string_view comparison : kComparisons) {
    if (IsSymbol(token, comparison)) return true;
  }
  return false;
}

const Function* FindFunction(const Token& token) {
  for (const Function& function : kFunctions) {
    if (IsWord(token, function.name)) return &function;
  }
  return nullptr;
}


enum class Kind { Scalar, Predicate };

// One level of the check: a query, or an expression (a clause's, a
// parenthesized one, a call's arguments).
struct Frame {
  enum class Type { Query, Expression } type = Type::Query;
  bool nested = false;  // ends at a ")" of its own

  // A query's place in its clauses.
  enum class Clause { Start, Item, AfterItemExpression, AfterItem, Reference, AfterReference, AfterAlias, Clauses,
                      GroupItem, OrderItem } clause = Clause::Start;
  int stage = 0;  // 1 WHERE, 2 GROUP BY, 3 ORDER BY, 4 LIMIT: each once, in this order
  bool joinNeedsOn = false;

  // An expression.
  bool predicates = false;   // conditions are allowed (WHERE, ON and groups in them)
  bool subqueries = false;   // EXISTS and IN (SELECT) are allowed: WHERE's own conditions
  bool operand = true;       // an operand comes next
  bool compared = false;     // a comparison waits for its right side
  bool inSubquery = false;   // IN (SELECT ...) waits for its query
  bool logical = false;      // AND, OR or NOT seen
  bool sawOr = false;
  bool sawSubquery = false;
  // The kind of the latest complete operand or condition. It decides what may follow: a
  // comparison, IS or IN needs a Scalar before it, AND and OR need a Predicate.
  Kind term = Kind::Scalar;
  const Function* call = nullptr;  // the arguments of this call
  size_t arguments = 0;            // commas seen
  bool distinct = false;
};

class Checker {
 public:
  Checker(const std::vector<Token>& tokens, Refusal& refusal) : tokens_(tokens), refusal_(refusal) {}

  bool Run() {
    if (tokens_.empty() || !IsWord(tokens_[0], "SELECT")) return Fail(0);
    i_ = 1;
    // The outer query is the bottom frame and is not nested, so nothing pops it; the loop ends by
    // done_ or by a refusal.
    stack_.push_back(Frame{});
    while (!stack_.empty()) {
      const bool stepped = stack_.back().type == Frame::Type::Query ? QueryStep() : ExpressionStep();
      if (!stepped) return false;
      if (done_) return true;
    }
    return Fail(i_);
  }

 private:
  // Null past the last token, so the lookahead helpers below answer false at the end of the
  // statement instead of reading beyond it.
  const Token* At(size_t offset = 0) const { return i_ + offset < tokens_.size() ? &tokens_[i_ + offset] : nullptr; }
  bool Word(size_t offset, std::string_view upper) const { return At(offset) && IsWord(*At(offset), upper); }
  bool Symbol(size_t offset, std::string_view symbol) const { return At(offset) && IsSymbol(*At(offset), symbol); }
  bool Name(size_t offset) const { return At(offset) && IsName(*At(offset)); }

  // Picks the message by the token at fault: none left means an incomplete statement, a keyword or
  // an operator is named, and anything else is given by its position counted from one, so index 4
  // is reported as word 5. The result is false so that callers can return it directly.
  bool Fail(size_t at) {
    if (at >= tokens_.size()) {
      refusal_ = {kCodeConstructRefused, "SQL语句不完整或不是本模块使用的查询"};
    } else if (tokens_[at].kind == Token::Kind::Word && IsKeyword(tokens_[at].text)) {
      refusal_ = {kCodeConstructRefused, "不允许在SQL语句中使用" + Capitals(tokens_[at].text)};
    } else if (tokens_[at].kind == Token::Kind::Symbol && !IsSymbol(tokens_[at], "(") &&
               !IsSymbol(tokens_[at], ")") && !IsSymbol(tokens_[at], ",")) {
      refusal_ = {kCodeConstructRefused, "不允许在SQL语句中使用运算符" + std::string(tokens_[at].text)};
    } else {
      refusal_ = {kCodeConstructRefused,
                  "SQL语句的第" + std::to_string(at + 1) + "个词处不是本模块使用的查询写法"};
    }
    return false;
  }

  bool Refuse(std::string text) {
    refusal_ = {kCodeConstructRefused, std::move(text)};
    return false;
  }

  // Callers have already moved i_ past the "(" and the SELECT, so the new frame starts right
  // behind them.
  void PushQuery() {
    Frame frame;
    frame.nested = true;
    stack_.push_back(frame);
  }

  void PushExpression(bool predicates, bool subqueries, bool nested, const Function* call = nullptr) {
    Frame frame;
    frame.type = Frame::Type::Expression;
    frame.predicates = predicates;
    frame.subqueries = subqueries;
    frame.nested = nested;
    frame.call = call;
    stack_.push_back(frame);
  }

  // The nested frame on top is done at its ")" (before i_); its parent
  // learns what it gave. False when the parent cannot take it.
  bool Pop(Kind kind) {
    stack_.pop_back();
    // A query in FROM has no result to hand over: its parent moved on to AfterReference before the
    // push.
    if (stack_.empty() || stack_.back().type != Frame::Type::Expression) return true;
    Frame& parent = stack_.back();
    // EXISTS or IN turns the finished query into a condition, whatever kind was passed.
    if (parent.inSubquery) {
      parent.inSubquery = false;
      parent.term = Kind::Predicate;
      parent.operand = false;
      return true;
    }
    return Term(parent, kind) || Fail(i_ - 1);
  }

  // An operand of `frame` is complete.
  static bool Term(Frame& frame, Kind kind) {
    frame.operand = false;
    // This operand closes a comparison, which yields a condition: in a = 1 the a leaves term at
    // Scalar, the = sets compared and the 1 turns term into Predicate. A condition on the right
    // side, as in a = (b = 1), is refused.
    if (frame.compared) {
      frame.compared = false;
      frame.term = Kind::Predicate;
      return kind == Kind::Scalar;
    }
    frame.term = kind;
    return true;
  }

  bool QueryStep() {
    // A push can reallocate the vector and leave q dangling, so changes to this frame have to be
    // made before the push. The same holds for e in the expression steps.
    Frame& q = stack_.back();
    using Clause = Frame::Clause;
    switch (q.clause) {
      case Clause::Start:
        if (Word(0, "DISTINCT") || Word(0, "ALL")) ++i_;
        q.clause = Clause::Item;
        return true;
      case Clause::Item:
        if (Symbol(0, "*")) {
          ++i_;
          q.clause = Clause::AfterItem;
        } else if (Name(0) && Symbol(1, ".") && Symbol(2, "*")) {
          i_ += 3;
          q.clause = Clause::AfterItem;
        } else {
          q.clause = Clause::AfterItemExpression;
          PushExpression(false, false, false);
        }
        return true;
      case Clause::AfterItemExpression:
        q.clause = Clause::AfterItem;
        return Alias();
      case Clause::AfterItem:
        if (Symbol(0, ",")) {
          ++i_;
          q.clause = Clause::Item;
          return true;
        }
        if (!Word(0, "FROM")) return Fail(i_);
        ++i_;
        q.clause = Clause::Reference;
        return true;
      case Clause::Reference:
        if (Name(0)) {
          if (Symbol(1, ".")) return Refuse("表名前不能写模式名,请只写表名");
          ++i_;
        } else if (Symbol(0, "(") && Word(1, "SELECT")) {
          i_ += 2;
          q.clause = Clause::AfterReference;
          PushQuery();
          return true;
        } else {
          return Fail(i_);
        }
        q.clause = Clause::AfterReference;
        return true;
      case Clause::AfterReference:
        q.clause = Clause::AfterAlias;
        return Alias();
      case Clause::AfterAlias:
        return AfterAlias(q);
      case Clause::Clauses:
        return Clauses(q);
      case Clause::OrderItem:
        if (Word(0, "ASC") || Word(0, "DESC")) ++i_;
        [[fallthrough]];
      case Clause::GroupItem:
        if (Symbol(0, ",")) {
          ++i_;
          PushExpression(false, false, false);
          return true;
        }
        q.clause = Clause::Clauses;
        return true;
    }
    return Fail(i_);
  }

  // "[AS] name", if there.
  bool Alias() {
    // A bare alias must not be a keyword, which keeps the WHERE of FROM t WHERE from being read as
    // an alias of t. Having no alias is accepted and takes no token.
    if (Word(0, "AS")) {
      if (!Name(1)) return Fail(i_ + 1);
      i_ += 2;
    } else if (Name(0)) {
      ++i_;
    }
    return true;
  }

  // After a complete item of FROM: its ON condition, the next item, or the
  // clauses that follow.
  bool AfterAlias(Frame& q) {
    if (q.joinNeedsOn) {
      if (At() != nullptr && At()->kind == Token::Kind::Word && IsKeyword(At()->text) && !Word(0, "ON")) {
        return Fail(i_);  // USING, NATURAL, ...
      }
      if (!Word(0, "ON")) return Refuse("JOIN之后须有ON条件");
      ++i_;
      q.joinNeedsOn = false;
      // The clause stays AfterAlias, so once the condition has ended this method runs again, with
      // joinNeedsOn cleared, and looks for the next join. Subqueries are not allowed in ON.
      PushExpression(true, false, false);
      return true;
    }
    size_t join = 0;  // tokens of the join's words
    bool needsOn = true;
    if (Symbol(0, ",")) {
      join = 1;
      needsOn = false;
    } else if (Word(0, "JOIN")) {
      join = 1;
    } else if ((Word(0, "INNER") && Word(1, "JOIN")) || (Word(0, "LEFT") && Word(1, "JOIN"))) {
      join = 2;
    } else if (Word(0, "LEFT") && Word(1, "OUTER") && Word(2, "JOIN")) {
      join = 3;
    } else if (Word(0, "CROSS") && Word(1, "JOIN")) {
      join = 2;
      needsOn = false;
    }
    if (join == 0) {
      q.clause = Frame::Clause::Clauses;
      return true;
    }
    i_ += join;
    q.joinNeedsOn = needsOn;
    q.clause = Frame::Clause::Reference;
    return true;
  }

  bool Clauses(Frame& q) {
    // The stage only rises, and clauses may be left out: GROUP BY can follow FROM directly, but
    // after ORDER BY (3) a WHERE or GROUP BY fails its test and ends in the Fail below.
    if (Word(0, "WHERE") && q.stage < 1) {
      ++i_;
      q.stage = 1;
      PushExpression(true, true, false);
      return true;
    }
    // GROUP BY and ORDER BY: lists of scalars.
    struct Listed {
      std::string_view word;
      int stage;
      Frame::Clause clause;
    };
    for (const Listed& listed : {Listed{"GROUP", 2, Frame::Clause::GroupItem}, Listed{"ORDER", 3, Frame::Clause::OrderItem}}) {
      if (Word(0, listed.word) && Word(1, "BY") && q.stage < listed.stage) {
        i_ += 2;
        q.stage = listed.stage;
        q.clause = listed.clause;
        PushExpression(false, false, false);
        return true;
      }
    }
    if (Word(0, "LIMIT") && q.stage < 4) {
      if (!At(1) || At(1)->kind != Token::Kind::Number) return Fail(i_ + 1);
      i_ += 2;
      if (Word(0, "OFFSET")) {
        if (!At(1) || At(1)->kind != Token::Kind::Number) return Fail(i_ + 1);
        i_ += 2;
      }
      q.stage = 4;
      return true;
    }
    // Only a subquery may end at ")", and only the outer query at the end of the tokens. The kind
    // passed is not used, because the parent is either a query or an expression with inSubquery
    // set.
    if (q.nested && Symbol(0, ")")) {
      ++i_;
      return Pop(Kind::Predicate);
    }
    if (!q.nested && At() == nullptr) {
      done_ = true;
      return true;
    }
    return Fail(i_);
  }

  bool ExpressionStep() {
    Frame& e = stack_.back();
    return e.operand ? Operand(e) : AfterOperand(e);
  }

  bool Operand(Frame& e) {
    const Token* token = At();
    if (token == nullptr) return Fail(i_);
    if (e.call != nullptr && e.call->aggregate && !e.distinct && Word(0, "DISTINCT")) {
      ++i_;
      e.distinct = true;
      return true;
    }
    // An operand is still expected afterwards. Setting logical makes Finish demand a condition, so
    // NOT a on its own is refused.
    if (Word(0, "NOT")) {
      if (!e.predicates) return Fail(i_);
      ++i_;
      e.logical = true;
      return true;
    }
    if (Word(0, "EXISTS")) {
      if (!e.predicates) return Fail(i_);
      if (!e.subqueries) return Refuse("子查询只能作为WHERE中以AND连接的条件");
      if (!Symbol(1, "(") || !Word(2, "SELECT")) return Fail(i_ + 1);
      i_ += 3;
      e.sawSubquery = true;
      e.operand = false;  // completed by the query's Pop
      e.inSubquery = true;
      PushQuery();
      return true;
    }
    // Has to come before the keyword test below, because COALESCE is itself a keyword. A quoted
    // name in front of "(" is not looked up and is refused, even if it reads "count".
    if ((Name(0) || IsCallKeyword(token->text)) && Symbol(1, "(")) {
      const Function* function = token->kind == Token::Kind::Word ? FindFunction(*token) : nullptr;
      if (function == nullptr) {
        refusal_ = {kCodeFunctionRefused, "不允许使用函数" + std::string(token->text)};
        return false;
      }
      if (IsWord(*token, "COUNT") && Symbol(2, "*") && Symbol(3, ")")) {
        i_ += 4;
        return Term(e, Kind::Scalar) || Fail(i_ - 4);
      }
      i_ += 2;
      PushExpression(false, false, true, function);
      return true;
    }
    // NULL, TRUE and FALSE are keywords as well, so they are refused as operands.
    if (token->kind == Token::Kind::Word && IsKeyword(token->text)) return Fail(i_);
    if (Name(0)) {
      if (Symbol(1, ".")) {
        if (!Name(2)) return Fail(i_ + 2);
        i_ += 3;
      } else {
        ++i_;
      }
      return Term(e, Kind::Scalar) || Fail(i_ - 1);
    }
    if (IsLiteral(*token)) {
      ++i_;
      return Term(e, Kind::Scalar) || Fail(i_ - 1);
    }
    if (Symbol(0, "(")) {
      if (Word(1, "SELECT")) return Refuse("不允许在表达式中使用子查询");
      ++i_;
      // A group inherits the right to hold conditions but not subqueries, so WHERE (EXISTS (SELECT
      // ...)) is refused.
      PushExpression(e.predicates, false, true);
      return true;
    }
    return Fail(i_);
  }

  bool AfterOperand(Frame& e) {
    const Token* token = At();
    if (token != nullptr && IsComparison(*token)) {
      // After one comparison term is Predicate, so a = b = c is refused at the second =.
      if (!e.predicates || e.term != Kind::Scalar) return Fail(i_);
      ++i_;
      e.compared = true;
      e.operand = true;
      return true;
    }
    if (Word(0, "IS")) {
      if (!e.predicates || e.term != Kind::Scalar) return Fail(i_);
      const size_t null = Word(1, "NOT") ? 2 : 1;
      if (!Word(null, "NULL")) return Fail(i_ + null);
      i_ += null + 1;
      e.term = Kind::Predicate;
      return true;
    }
    const size_t in = Word(0, "NOT") ? 1 : 0;
    if (Word(in, "IN")) {
      if (!e.predicates || e.term != Kind::Scalar) return Fail(i_);
      if (!Symbol(in + 1, "(")) return Fail(i_ + in + 1);
      if (Word(in + 2, "SELECT")) {
        if (!e.subqueries) return Refuse("子查询只能作为WHERE中以AND连接的条件");
        i_ += in + 3;
        e.sawSubquery = true;
        e.inSubquery = true;
        PushQuery();
        return true;
      }
      // Steps over a literal and its separator at a time: for a IN (1, 2) at stands on the 1, then
      // on the 2, and i_ ends up behind the ")". An empty list fails at its ")", as no literal is
      // there.
      size_t at = i_ + in + 2;
      for (;; at += 2) {
        if (at >= tokens_.size() || !IsLiteral(tokens_[at])) return Fail(at);
        if (at + 1 < tokens_.size() && IsSymbol(tokens_[at + 1], ")")) break;
        if (at + 1 >= tokens_.size() || !IsSymbol(tokens_[at + 1], ",")) return Fail(at + 1);
      }
      i_ = at + 2;
      e.term = Kind::Predicate;
      return true;
    }
    if (Word(0, "AND") || Word(0, "OR")) {
      if (!e.predicates || e.term != Kind::Predicate) return Fail(i_);
      e.sawOr = e.sawOr || Word(0, "OR");
      e.logical = true;
      e.operand = true;
      ++i_;
      return true;
    }
    if (e.call != nullptr && Symbol(0, ",")) {
      // Counts the comma before testing it: the seventh comma of a COALESCE still brings in an
      // eighth argument, the eighth comma is refused.
      if (++e.arguments >= e.call->maxArguments) return Fail(i_);
      e.operand = true;
      ++i_;
      return true;
    }
    return Finish(e);
  }

  // The expression ends before the token at i_ (or at its own ")").
  bool Finish(Frame& e) {
    const Kind kind = e.logical || e.term == Kind::Predicate ? Kind::Predicate : Kind::Scalar;
    // AND and OR check only the term to their left, so the last one is checked here: a = 1 AND b
    // ends with a Scalar and is refused.
    if (e.logical && e.term != Kind::Predicate) return Fail(i_);
    if (e.nested) {
      if (!Symbol(0, ")")) return Fail(i_);
      if (e.call != nullptr && e.arguments + 1 < e.call->minArguments) return Fail(i_);
      ++i_;
      return Pop(e.call != nullptr ? Kind::Scalar : kind);
    }
    if (e.predicates && kind != Kind::Predicate) return Fail(i_);
    // Tested at the end because the OR may come before or after the subquery. An OR in parentheses
    // is recorded in the group's own frame, so EXISTS (...) AND (a = 1 OR b = 2) passes, while
    // EXISTS (...) OR a = 1 is refused.
    if (e.sawSubquery && e.sawOr) return Refuse("子查询只能作为WHERE中以AND连接的条件");
    // The parent query takes the token that ended the expression.
    stack_.pop_back();
    return true;
  }

  const std::vector<Token>& tokens_;
  Refusal& refusal_;
  std::vector<Frame> stack_;
  size_t i_ = 0;
  bool done_ = false;
};

}  // namespace

bool CheckConstructs(const std::vector<Token>& tokens, Refusal& refusal) {
  return Checker(tokens, refusal).Run();
}

}  // namespace movara::server::shapes
