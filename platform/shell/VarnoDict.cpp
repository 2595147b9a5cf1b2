/*
 * Loads reference tables over the back-end channel and hands them out as record copies or control
 * entries. Each public call goes through Load, which returns the cached table or has FetchTable
 * stream it in, and then selects rows with the DictionaryRows functions. Controls and the caller's
 * record are changed only after the table has loaded and the filter has been accepted. Failures
 * leave their reason in m_error, which a later success does not clear.
 */
#include "platform/shell/VarnoDict.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"
#include "platform/shell/DictionaryRows.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Controls.h"

#include <string_view>

namespace {

using movara::shell::DictEntry;

// Dictionary tables are small: one package rarely takes long.
constexpr int kDictionaryTimeOutSeconds = 30;

// Puts the channel's answer mode and time-out back as the caller left them.
class ChannelModeGuard {
 public:
  explicit ChannelModeGuard(CCustomFix& comm)
      : m_comm(comm), m_async(comm.GetAsyncAns()), m_timeOut(comm.GetTimeOut()) {}
  ~ChannelModeGuard() {
    m_comm.SetAsyncAns(m_async);
    m_comm.SetTimeOut(m_timeOut);
  }
  ChannelModeGuard(const ChannelModeGuard&) = delete;
  ChannelModeGuard& operator=(const ChannelModeGuard&) = delete;

 private:
  CCustomFix& m_comm;
  bool m_async;
  int m_timeOut;
};

// The definition string that gives `layout` back.
std::string DefinitionOf(const movara::RecordLayout& layout) {
  // Fields of Text width 6, Real width 10 with 2 decimals, and Integer, named A, B and C, give
  // "A[C6],B[R10.2],C[I]".
  std::string definition;
  for (const movara::FieldDef& field : layout.fields) {
    if (!definition.empty()) definition += ',';
    definition += field.name + '[';
    switch (field.type) {
      case movara::FieldType::Text: definition += 'C' + std::to_string(field.width); break;
      case movara::FieldType::Real:
        definition += 'R' + std::to_string(field.width) + '.' + std::to_string(field.decimals);
        break;
      case movara::FieldType::Integer: definition += 'I'; break;
    }
    definition += ']';
  }
  return definition;
}

// Reads the streamed answer of the dictionary request: the structure
// first, then packages of whole rows.
bool FetchTable(CCustomFix& comm, const std::string& table, CMemRecord& target, std::string& error) {
  using namespace movara::comm;
  // Must come before the setters below, because it records the modes at construction; its
  // destructor then restores them on every return path.
  ChannelModeGuard guard(comm);
  comm.SetTimeOut(kDictionaryTimeOutSeconds);
  comm.CreateHead(kFnDictionary);
  comm.SetItem(kTagTableName, table);
  comm.SetAsyncAns(true);

  bool structureRead = false;
  while (comm.More(nullptr)) {
    if (!structureRead) {
      const std::string structure = comm.GetItem(kTagStructure);
      // The size must be positive because it later serves as divisor and as loop step.
      if (comm.GetLong(kTagStructureCount) <= 0 || !target.Create(structure.c_str()) || target.GetSize() <= 0) {
        error = "dictionary table " + table + ": the back-end sent no valid row structure";
        return false;
      }
      structureRead = true;
      // The first package is used for its structure only; rows are read from the second one on.
      continue;
    }
    int length = 0;
    const char* rows = comm.GetItemBuf(kTagRows, length);
    const int rowSize = target.GetSize();
    // With rows of 20 bytes, a package of 60 gives three rows at offsets 0, 20 and 40, while one
    // of 50 is refused before any of its rows is appended.
    if (rows == nullptr || length <= 0 || length % rowSize != 0) {
      error = "dictionary table " + table + ": a data package holds no whole number of rows";
      return false;
    }
    for (int offset = 0; offset < length; offset += rowSize) target.Append(rows + offset);
  }
  // The loop's end alone does not tell success from failure. The code is tested before
  // `structureRead`, so that the back-end's own message wins over the general one.
  if (comm.GetCode() < 0) {
    error = "dictionary table " + table + ": " + movara::GbkToUtf8(comm.GetErrMsg());
    return false;
  }
  if (!structureRead) {
    error = "dictionary table " + table + ": the back-end answered without rows";
    return false;
  }
  return true;
}

// Replaces the combo's entries with one (code, name) entry per selected row.
template <class Combo, class Add>
bool FillCombo(const CMemRecord* table, std::string_view name, Combo& combo, const char* filterField,
               const char* filterValue, std::string& error, Add add) {
  // Load has already stored the reason when it returns null.
  if (table == nullptr) return false;
  std::vector<int> rows;
  // Rows are selected before the combo is emptied, so an unknown filter column leaves its old
  // entries in place.
  if (!movara::shell::MatchingRows(*table, filterField, filterValue, rows, error)) return false;
  combo.ResetContent();
  for (const DictEntry& entry : movara::shell::EntriesOf(*table, movara::shell::EntryColumnsOf(name, *table), rows))
    add(entry);
  return true;
}

}  // namespace

CVARNODict::CVARNODict(CCustomFix* comm) : m_comm(comm) {}
CVARNODict::~CVARNODict() = default;

const CMemRecord* CVARNODict::Load(const std::string& table) {
  // The cache key is case-sensitive, unlike the lookup in EntryColumnsOf: "tBZ" and "TBZ" are
  // fetched and kept separately.
  if (const auto cached = m_tables.find(table); cached != m_tables.end()) return cached->second.get();
  if (m_comm == nullptr) {
    m_error = "dictionary table " + table + ": no back-end channel";
    return nullptr;
  }
  // Filled outside the cache, so a transfer that fails half-way is destroyed on return and its
  // partial rows are never served.
  auto record = std::make_unique<CMemRecord>();
  // A refused table is not kept: a later call asks the back-end again.
  if (!FetchTable(*m_comm, table, *record, m_error)) return nullptr;
  return m_tables.emplace(table, std::move(record)).first->second.get();
}

bool CVARNODict::GetMemRecDict(CMemRecord& record, const char* table, const char* filterField,
                               const char* filterValue, bool /*flag: the table is always copied afresh*/) {
  // Tested first because Load takes a std::string, which must not be built from null.
  if (table == nullptr) return false;
  const CMemRecord* source = Load(table);
  if (source == nullptr) return false;
  std::vector<int> rows;
  if (!movara::shell::MatchingRows(*source, filterField, filterValue, rows, m_error)) return false;
  // Rows are copied below as raw row data, so the target needs the same fields, widths and order
  // as the source.
  if (!record.Create(DefinitionOf(source->Layout()).c_str())) {
    m_error = "dictionary table " + std::string(table) + ": " + record.GetLastError();
    return false;
  }
  for (int row : rows) record.Append(source->RowData(row));
  record.GoTop();
  return true;
}

bool CVARNODict::BindCtrlRec(const char* table, CTesselComboBox& combo, const char* filterField,
                             const char* filterValue) {
  if (table == nullptr) return false;
  // The name is passed along with the table because it decides which columns become code and name.
  return FillCombo(Load(table), table, combo, filterField, filterValue, m_error,
                   [&](const DictEntry& entry) { combo.AddString(entry.code.c_str(), entry.name.c_str()); });
}

bool CVARNODict::BindCtrlRec(const char* table, CTesselCheckCombo& combo, const char* filterField,
                             const char* filterValue) {
  if (table == nullptr) return false;
  return FillCombo(Load(table), table, combo, filterField, filterValue, m_error,
                   [&](const DictEntry& entry) { combo.AddString(entry.code.c_str(), entry.name.c_str(), 0); });
}

bool CVARNODict::BindCtrlRec(const char* table, CTesselTreeCombo& tree, const char* filter, int /*flag*/) {
  if (table == nullptr) return false;
  const CMemRecord* branches = Load(table);
  if (branches == nullptr) return false;
  std::vector<TreeNode> nodes;
  if (!movara::shell::BranchTree(*branches, filter ? filter : "", nodes, m_error)) return false;
  // Reached only with a complete node list; on failure the picker keeps its previous tree.
  tree.SetTree(nodes);
  return true;
}
