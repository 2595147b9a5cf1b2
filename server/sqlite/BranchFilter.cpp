#include "server/sqlite/BranchFilter.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace movara::server::sqlite {

namespace {

constexpr char kPermittedFunction[] = "movara_branch_permitted";

struct FilteredTable {
  const char* table;
  const char* filter;  // the inner view's SELECT
};

// Each table of the data areas and the SELECT that keeps its permitted rows.
constexpr std::array<FilteredTable, 4> kFilteredTables = {{
    {"tZJZH", "SELECT * FROM main.tZJZH WHERE movara_branch_permitted(YYB)"},
    {"tYZZZDY", "SELECT * FROM main.tYZZZDY WHERE movara_branch_permitted(YYB)"},
    {"tCGZHDY", "SELECT * FROM main.tCGZHDY WHERE movara_branch_permitted(YYB)"},
    {"tKHXX", "SELECT * FROM main.tKHXX WHERE movara_branch_permitted(YYB)"},
}};

// 32 random hex digits: a name no statement can guess (libsodium ready).
std::string RandomName() {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return hex;
}

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted += name;
  quoted += '"';
  return quoted;
}

}  // namespace

// The operator's permitted branch codes. The filter asks once per row it
// reads, so a code of up to seven bytes is held as one number (its bytes
// and its length), and the test compares numbers; longer codes are kept as
// text. No empty code is permitted.
class BranchSet {
 public:
  void Assign(const std::vector<std::string>& codes) {
    keys_.clear();
    long_.clear();
    for (const std::string& code : codes) {
      if (code.empty()) continue;
      if (code.size() <= kMaxKeyBytes) {
        keys_.push_back(Key(code.data(), code.size()));
      } else {
        long_.push_back(code);
      }
    }
    std::sort(keys_.begin(), keys_.end());
  }

  bool Contains(const char* code, size_t size) const {
    if (size > kMaxKeyBytes) return std::find(long_.begin(), long_.end(), std::string_view(code, size)) != long_.end();
    const uint64_t key = Key(code, size);
    if (keys_.size() > kScannedKeys) return std::binary_search(keys_.begin(), keys_.end(), key);
    // A few keys are all compared, without a branch that depends on the
    // row's code.
    bool found = false;
    for (const uint64_t permitted : keys_) found |= permitted == key;
    return found;
  }

 private:
  static constexpr size_t kMaxKeyBytes = 7;
  static constexpr size_t kScannedKeys = 32;

  // The bytes and, in the last byte, the length: one number per code. Only
  // ever compared with keys made here, so the byte order does not matter.
  static uint64_t Key(const char* code, size_t size) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, code, size);
    bytes[7] = static_cast<unsigned char>(size);
    uint64_t key;
    std::memcpy(&key, bytes, sizeof key);
    return key;
  }

  std::vector<uint64_t> keys_;
  std::vector<std::string> long_;
};

namespace {

// movara_branch_permitted(YYB): 1 when the code is a permitted branch, 0
// otherwise (NULL and empty text included).
void BranchPermitted(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto& branches = *static_cast<const BranchSet*>(sqlite3_user_data(context));
  // The bytes as stored: unlike sqlite3_value_text, no terminated copy.
  // NULL and empty text give no bytes.
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  sqlite3_result_int(context, bytes != nullptr && size > 0 && branches.Contains(bytes, static_cast<size_t>(size)));
}

void ReleaseBranches(void* branches) { delete static_cast<BranchSet*>(branches); }

}  // namespace

std::unique_ptr<BranchFilter> BranchFilter::Open(const std::string& path, std::string& error) {
  std::shared_ptr<Database> db = Database::Open(path, Database::Access::ReadOnly, error);
  if (!db) return nullptr;
  // The connection owns the set (it may outlive the filter, while an answer
  // streams from it); the filter reaches it while it holds the connection.
  auto* branches = new BranchSet;
  if (sqlite3_create_function_v2(db->handle(), kPermittedFunction, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, branches,
                                 BranchPermitted, nullptr, nullptr, ReleaseBranches) != SQLITE_OK) {
    error = "cannot set up the branch filter: " + db->LastError();
    return nullptr;
  }
  if (sodium_init() < 0) {
    error = "cannot set up the branch filter: libsodium cannot be initialised";
    return nullptr;
  }
  const std::string suffix = RandomName();
  std::vector<Shadow> shadows;
  // The views live in the connection's temporary schema, which query_only
  // would keep from being written.
  std::string sql = "PRAGMA query_only=0;";
  for (const FilteredTable& filtered : kFilteredTables) {
    Shadow& shadow = shadows.emplace_back(Shadow{filtered.table, std::string(filtered.table) + "_" + suffix});
    sql += "CREATE TEMP VIEW " + Quoted(shadow.inner) + " AS " + filtered.filter + ";";
    sql += "CREATE TEMP VIEW " + Quoted(shadow.table) + " AS SELECT * FROM temp." + Quoted(shadow.inner) + ";";
  }
  sql += "PRAGMA query_only=1;";
  std::string why;
  if (!db->Exec(sql.c_str(), why)) {
    error = "cannot set up the branch filter: " + why;
    return nullptr;
  }
  for (const Shadow& shadow : shadows) {
    if (!db->Prepare(std::string("SELECT * FROM ") + shadow.table + " LIMIT 0", why)) {
      error = std::string("table ") + shadow.table + " cannot be filtered by branch (" + why +
              "); the database is of an older schema: create it anew with movara-server init";
      return nullptr;
    }
  }
  return std::unique_ptr<BranchFilter>(new BranchFilter(std::move(db), branches, std::move(shadows)));
}

BranchFilter::BranchFilter(std::shared_ptr<Database> db, BranchSet* branches, std::vector<Shadow> shadows)
    : db_(std::move(db)), branches_(branches), shadows_(std::move(shadows)) {}

BranchFilter::~BranchFilter() = default;

void BranchFilter::SetBranches(const std::vector<std::string>& branches) { branches_->Assign(branches); }

const BranchFilter::Shadow* BranchFilter::ByInner(std::string_view inner) const {
  for (const Shadow& shadow : shadows_) {
    if (shadow.inner == inner) return &shadow;
  }
  return nullptr;
}

const BranchFilter::Shadow* BranchFilter::ByTable(std::string_view table) const {
  for (const Shadow& shadow : shadows_) {
    if (SameName(shadow.table, table)) return &shadow;
  }
  return nullptr;
}

bool BranchFilter::AdmitsRead(const ColumnCatalog& area, std::string_view table, std::string_view schema,
                              std::string_view source) const {
  // Inside an inner view: its own reads of the base tables.
  if (const Shadow* reading = ByInner(source)) return schema == "main" && area.HasTable(reading->table);
  if (schema != "temp") return false;
  // A shadowing view reading its inner view.
  if (const Shadow* inner = ByInner(table)) return SameName(source, inner->table) && area.HasTable(inner->table);
  // The statement reading a shadowing view of its area.
  return ByTable(table) != nullptr && area.HasTable(table);
}

bool BranchFilter::AdmitsFunction(std::string_view function, std::string_view source) const {
  return SameName(function, kPermittedFunction) && ByInner(source) != nullptr;
}

}  // namespace movara::server::sqlite
