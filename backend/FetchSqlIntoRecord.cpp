/*
 * Sends one request over the host's channel and passes the streamed answer, a structure followed
 * by packages of whole rows, to an AnswerRows. FetchAnswer holds the only receive loop: the SQL
 * functions supply the two fields of their request, and the record functions wrap a CMemRecord in
 * IntoRecord. The channel belongs to the host, so its settings are changed for the length of one
 * call only. Failures leave through one lambda, which keeps the clean-up and the message in a
 * fixed order.
 */
#include "backend/FetchSqlIntoRecord.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Format.h"
#include "platform/ui/TesselDialog.h"

#include <string>

namespace {

using namespace movara::comm;

constexpr int kStreamTimeOutSeconds = 100;

// Puts the channel back as the caller left it, on every way out.
class ChannelSettingsGuard {
 public:
  // The old time-out is read in the initializer list, before the body overwrites it.
  explicit ChannelSettingsGuard(CCustomFix& comm) : m_comm(comm), m_savedTimeOut(comm.GetTimeOut()) {
    m_comm.SetTimeOut(kStreamTimeOutSeconds);
  }
  ~ChannelSettingsGuard() { Restore(); }
  // Runs twice after a failure, once from `fail` and once from the destructor. The flag makes the
  // second run do nothing, so settings made on the channel in between are not overwritten. The
  // answer mode is set to false, not to a saved value, so callers must come in with it off.
  void Restore() {
    if (m_restored) return;
    m_comm.SetAsyncAns(false);
    m_comm.SetTimeOut(m_savedTimeOut);
    m_restored = true;
  }

 private:
  CCustomFix& m_comm;
  int m_savedTimeOut;
  bool m_restored = false;
};

// The answer into a record set of its own structure.
class IntoRecord : public backend::AnswerRows {
 public:
  explicit IntoRecord(CMemRecord& target) : m_target(target) {}
  // A failed Create becomes 0, which FetchAnswer reports as a structure failure.
  int Define(const char* definition) override { return m_target.Create(definition, 0) ? m_target.GetSize() : 0; }
  bool Take(const char* rows, int count) override {
    const int rowSize = m_target.GetSize();
    // The row number is widened before the multiplication, so the offset is not computed in int.
    // With 40-byte rows, row 2 starts at byte 80. Rows appended before a failing one stay in the
    // target.
    for (int row = 0; row < count; ++row)
      if (!m_target.Append(rows + static_cast<size_t>(row) * rowSize, true)) return false;
    return true;
  }

 private:
  CMemRecord& m_target;
};

}  // namespace

bool FetchSqlRows(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea, const char* statement,
                  backend::AnswerRows& rows, const char* structureFailure, const char* dataFailure,
                  const std::function<void()>& onFailure) {
  const auto fields = [&](CCustomFix& comm) {
    comm.SetItem(kTagDataArea, dataArea, true);
    comm.SetItem(kTagStatement, statement, true);
  };
  return backend::FetchAnswer(host, owner, kFnSqlQuery, fields, rows, structureFailure, dataFailure, onFailure);
}

bool backend::FetchAnswer(const HostLink& host, CTesselDialog* owner, int function,
                          const std::function<void(CCustomFix&)>& fields, AnswerRows& rows,
                          const char* structureFailure, const char* dataFailure,
                          const std::function<void()>& onFailure) {
  // The channel is restored before the message box opens, because the box waits for the operator.
  // The guard is null only when there is no channel to restore.
  auto fail = [&](const std::string& message, ChannelSettingsGuard* guard) {
    if (onFailure) onFailure();
    if (guard) guard->Restore();
    if (owner) owner->MessageBoxA(message.c_str(), host.title.c_str(), movara::ui::kMbIconError);
    return false;
  };

  CCustomFix* comm = host.comm;
  if (comm == nullptr) return fail("未连接后台服务", nullptr);

  ChannelSettingsGuard settings(*comm);
  comm->CreateHead(function);
  fields(*comm);
  comm->SetAsyncAns(true);

  int rowSize = 0;  // 0 until the structure has come
  bool structureExpected = true;
  while (comm->More(nullptr)) {
    if (structureExpected) {
      structureExpected = false;
      // The default of -1 makes a missing count fail like a count of zero.
      if (comm->GetLong(kTagStructureCount, -1) <= 0) return fail(structureFailure, &settings);
      // A structure refused, or one without bytes per row, cannot frame
      // any data package.
      rowSize = rows.Define(comm->GetItem(kTagStructure, -1).c_str());
      if (rowSize <= 0) return fail(structureFailure, &settings);
      continue;
    }
    // A data package holds a positive whole number of rows.
    int length = 0;
    // rowSize is above 0 here, since the structure branch returned otherwise, so the remainder
    // never divides by zero. With 40-byte rows, 120 bytes are 3 rows, while 130 bytes leave 10
    // over and fail.
    const char* buffer = comm->GetItemBuf(kTagRows, length);
    if (buffer == nullptr || length <= 0 || length % rowSize != 0) return fail(dataFailure, &settings);
    if (!rows.Take(buffer, length / rowSize))
      return fail(movara::FormatText("%s(内存不足)", dataFailure), &settings);
  }
  // The loop also ends when the request failed, so only the code tells a complete answer from a
  // broken one.
  if (comm->GetCode() < 0) return fail(comm->GetErrMsg(), &settings);
  return true;
}

bool FetchSqlIntoRecord(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea,
                        const char* statement, CMemRecord& target, const char* structureFailure,
                        const char* dataFailure, const std::function<void()>& onFailure) {
  IntoRecord into(target);
  return FetchSqlRows(host, owner, dataArea, statement, into, structureFailure, dataFailure, onFailure);
}

bool backend::FetchAnswerIntoRecord(const HostLink& host, CTesselDialog* owner, int function,
                                    const std::function<void(CCustomFix&)>& fields, CMemRecord& target,
                                    const char* structureFailure, const char* dataFailure,
                                    const std::function<void()>& onFailure) {
  IntoRecord into(target);
  return FetchAnswer(host, owner, function, fields, into, structureFailure, dataFailure, onFailure);
}
