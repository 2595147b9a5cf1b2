/*
 * Keeps operators and their permitted branches in tCZY and tCZYYYB, and checks passwords against
 * the stored hashes. LookUpPasswordHash yields an empty hash for an unknown operator, and
 * PasswordMatches relies on that to spend the same effort before it says no. SetOperator and
 * RemoveOperator open a writer of their own, make their checks first and then do their writes in
 * one transaction, ending the operator's sessions where needed. The database functions return
 * false with the reason in `error`, so a result such as "does not exist" travels in a separate
 * parameter.
 */
#include "server/Operators.h"

#include "server/SessionTokens.h"
#include "server/store/Factory.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace movara::server {

namespace {

constexpr size_t kMaxOperatorIdBytes = 16;

// sodium_init gives 0 on first success, 1 when already initialised and -1 on failure, hence the
// test for >= 0. The static makes the call happen once even when threads arrive together, and its
// result, good or bad, stays for the life of the process.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool HashPassword(std::string_view password, std::string& hash, std::string& error) {
  if (!SodiumReady()) {
    error = "libsodium cannot be initialised";
    return false;
  }
  char text[crypto_pwhash_STRBYTES];
  // The text carries its own random salt and cost limits besides the hash. Verification therefore
  // needs nothing else stored, hashes made under other limits still verify, and the same password
  // hashed twice gives two different texts.
  if (crypto_pwhash_str(text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "the password cannot be hashed (out of memory)";
    return false;
  }
  hash = text;
  return true;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A hash of a random password, verified against when the operator is
// unknown, so that the answer takes as long as for a known operator.
const std::string& DecoyHash() {
  // Built on first use and then shared. It goes through HashPassword so that its cost limits equal
  // those of real hashes; SodiumReady must have succeeded before, as PasswordMatches ensures,
  // because randombytes_buf runs ahead of HashPassword's own check.
  static const std::string hash = [] {
    std::string text;
    std::string ignored;
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    HashPassword(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret), text, ignored);
    sodium_memzero(secret, sizeof secret);
    return text;
  }();
  return hash;
}

bool ValidOperatorId(std::string_view id) {
  if (id.empty() || id.size() > kMaxOperatorIdBytes) return false;
  // The cast matters: isalnum is undefined for negative values, which a plain char above 0x7F can
  // have.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

std::unique_ptr<store::Connection> OpenWriter(const std::string& location, std::string& error) {
  std::shared_ptr<store::Store> store = store::OpenStore(location, error);
  return store ? store->OpenWriter(error) : nullptr;
}

// Returns a view into the caller's text, valid only as long as that text. Only spaces are dropped;
// a tab stays and counts as part of the code.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The return value says whether the look-up worked, `exists` what it found. `exists` is false
// after a failure too, so test the return value first.
bool OperatorExists(store::Connection& db, std::string_view id, bool& exists, std::string& error) {
  std::unique_ptr<store::Query> row;
  const store::Lookup found = store::LookUp(db, "SELECT 1 FROM tCZY WHERE CZY = ?", {id}, row, error);
  exists = found == store::Lookup::Found;
  return found != store::Lookup::Failed;
}

}  // namespace

bool ParseBranches(store::Connection& db, std::string_view list, std::vector<std::string>& codes,
                   std::string& error) {
  // Takes one item per round: "A1, ,B2,A1" gives A1, skips the blank item, then gives B2 and drops
  // the second A1. `codes` is appended to, not cleared, and keeps the order of first appearance. A
  // list of blanks alone succeeds and adds nothing.
  while (!TrimBlanks(list).empty()) {
    const size_t comma = list.find(',');
    const std::string code(TrimBlanks(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (code.empty()) continue;
    std::unique_ptr<store::Query> row;
    switch (store::LookUp(db, "SELECT 1 FROM tJGGL WHERE JGDM = ?", {code}, row, error)) {
      case store::Lookup::Failed: return false;
      case store::Lookup::Missing:
        error = "unknown branch code \"" + code + "\" (not in tJGGL)";
        return false;
      case store::Lookup::Found: break;
    }
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return true;
}

bool LookUpPasswordHash(store::Connection& db, std::string_view operatorId, std::string& hash, std::string& error) {
  std::unique_ptr<store::Query> row;
  switch (store::LookUp(db, "SELECT MMHASH FROM tCZY WHERE CZY = ?", {operatorId}, row, error)) {
    case store::Lookup::Failed: return false;
    case store::Lookup::Found: hash = row->Text(0); return true;
    // A missing operator is no error: it leaves the switch, and the hash is cleared so that no
    // earlier content of the caller's string is taken for this operator's.
    case store::Lookup::Missing: break;
  }
  hash.clear();
  return true;
}

bool PasswordMatches(const std::string& hash, std::string_view password) {
  if (!SodiumReady()) return false;
  if (hash.empty()) {
    // Run for its duration only. The result is dropped, since even a match with the decoy must not
    // let an unknown operator in.
    VerifyPassword(DecoyHash(), password);
    return false;
  }
  return VerifyPassword(hash, password);
}

bool LoadPermittedBranches(store::Connection& db, std::string_view operatorId, std::vector<std::string>& branches,
                           std::string& error) {
  std::unique_ptr<store::Query> query = db.Reuse("SELECT YYB FROM tCZYYYB WHERE CZY = ? ORDER BY YYB", error);
  if (!query) return false;
  query->BindText(1, operatorId);
  branches.clear();
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) branches.emplace_back(query->Text(0));
  // The loop ends on a failure as well as after the last row. Without this test a partly read list
  // would pass for the complete one.
  if (step == store::Step::Failed) {
    error = query->Error();
    return false;
  }
  return true;
}

bool SetOperator(const std::string& location, std::string_view operatorId, std::string_view password,
                 std::string_view branches, std::string& error) {
  if (!ValidOperatorId(operatorId)) {
    error = "operator id must be 1 to 16 letters, digits, '_', '-' or '.'";
    return false;
  }
  std::unique_ptr<store::Connection> db = OpenWriter(location, error);
  if (!db) return false;
  std::vector<std::string> codes;
  if (!ParseBranches(*db, branches, codes, error)) return false;
  bool exists = false;
  if (!OperatorExists(*db, operatorId, exists, error)) return false;
  // For an existing operator an empty password is allowed and leaves `hash` empty, which the steps
  // below read as "keep the old hash".
  if (!exists && password.empty()) {
    error = "a new operator needs a password (set MOVARA_PASSWORD)";
    return false;
  }
  // Hashed before the write lock is taken: hashing takes a noticeable moment.
  std::string hash;
  if (!password.empty() && !HashPassword(password, hash, error)) return false;

  store::WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return false;
  // The operator's sessions end when the password or the branches change.
  std::vector<std::string> before;
  if (!LoadPermittedBranches(*db, operatorId, before, error)) return false;
  // `codes` is in the order typed, `before` in code order, so a sorted copy is compared. With 01
  // and 02 stored, the list "02,01" is no change and, without a new password, leaves the sessions
  // alone.
  std::vector<std::string> after = codes;
  std::sort(after.begin(), after.end());
  if ((!hash.empty() || before != after) && !DeleteOperatorSessions(*db, operatorId, error)) return false;
  if (!hash.empty()) {
    // The numbered parameters let both statements take the same arguments in the same order,
    // although the UPDATE mentions the hash first.
    const char* sql = exists ? "UPDATE tCZY SET MMHASH = ?2 WHERE CZY = ?1" : "INSERT INTO tCZY (CZY, MMHASH) VALUES (?1, ?2)";
    if (!store::Run(*db, sql, {operatorId, hash}, error)) return false;
  }
  // The branches are replaced as a whole, so an empty list leaves the operator with none.
  // ParseBranches has dropped repeats, so no pair is inserted twice.
  if (!store::Run(*db, "DELETE FROM tCZYYYB WHERE CZY = ?", {operatorId}, error)) return false;
  for (const std::string& code : codes) {
    if (!store::Run(*db, "INSERT INTO tCZYYYB (CZY, YYB) VALUES (?1, ?2)", {operatorId, code}, error)) return false;
  }
  return transaction.Commit(error);
}

bool RemoveOperator(const std::string& location, std::string_view operatorId, std::string& error) {
  std::unique_ptr<store::Connection> db = OpenWriter(location, error);
  if (!db) return false;
  bool exists = false;
  if (!OperatorExists(*db, operatorId, exists, error)) return false;
  if (!exists) {
    error = "no operator \"" + std::string(operatorId) + "\"";
    return false;
  }
  store::WriteTransaction transaction(*db);
  // The chain stops at the first step that fails, so Commit is reached only when the sessions, the
  // branches and the operator itself have all been deleted.
  return transaction.Begin(error) && DeleteOperatorSessions(*db, operatorId, error) &&
         store::Run(*db, "DELETE FROM tCZYYYB WHERE CZY = ?", {operatorId}, error) &&
         store::Run(*db, "DELETE FROM tCZY WHERE CZY = ?", {operatorId}, error) && transaction.Commit(error);
}

// Builds the list in the form ParseBranches reads, so it can serve as the `branches` of
// SetOperator. An empty tJGGL gives an empty list and still succeeds.
bool AllBranchCodes(const std::string& location, std::string& codes, std::string& error) {
  std::shared_ptr<store::Store> store = store::OpenStore(location, error);
  std::unique_ptr<store::Connection> db = store ? store->OpenReader(error) : nullptr;
  if (!db) return false;
  std::unique_ptr<store::Query> query = db->Prepare("SELECT JGDM FROM tJGGL ORDER BY JGDM", error);
  if (!query) return false;
  codes.clear();
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    if (!codes.empty()) codes += ',';
    codes += query->Text(0);
  }
  if (step == store::Step::Failed) {
    error = query->Error();
    return false;
  }
  return true;
}

}  // namespace movara::server
