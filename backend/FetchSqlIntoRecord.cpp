#include "backend/FetchSqlIntoRecord.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/TesselDialog.h"

#include <string>

namespace {

using namespace movara::comm;

constexpr int kStreamTimeOutSeconds = 100;

// Puts the channel back as the caller left it, on every way out.
class ChannelSettingsGuard {
 public:
  explicit ChannelSettingsGuard(CCustomFix& comm) : m_comm(comm), m_savedTimeOut(comm.GetTimeOut()) {
    m_comm.SetTimeOut(kStreamTimeOutSeconds);
  }
  ~ChannelSettingsGuard() { Restore(); }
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

// Appends the rows of one data package; false when its length is not a
// positive whole number of rows.
bool AppendRows(CMemRecord& target, const char* buffer, int length) {
  const int rowSize = target.GetSize();
  if (buffer == nullptr || length <= 0 || length % rowSize != 0) return false;
  for (int offset = 0; offset < length; offset += rowSize) target.Append(buffer + offset, true);
  return true;
}

}  // namespace

bool FetchSqlIntoRecord(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea,
                        const char* statement, CMemRecord& target, const char* structureFailure,
                        const char* dataFailure, const std::function<void()>& onFailure) {
  const auto fields = [&](CCustomFix& comm) {
    comm.SetItem(kTagDataArea, dataArea, true);
    comm.SetItem(kTagStatement, statement, true);
  };
  return backend::FetchAnswerIntoRecord(host, owner, kFnSqlQuery, fields, target, structureFailure, dataFailure,
                                        onFailure);
}

bool backend::FetchAnswerIntoRecord(const HostLink& host, CTesselDialog* owner, int function,
                                    const std::function<void(CCustomFix&)>& fields, CMemRecord& target,
                                    const char* structureFailure, const char* dataFailure,
                                    const std::function<void()>& onFailure) {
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

  bool structureExpected = true;
  while (comm->More(nullptr)) {
    if (structureExpected) {
      structureExpected = false;
      if (comm->GetLong(kTagStructureCount, -1) <= 0) return fail(structureFailure, &settings);
      // A structure the record set refuses, or one without bytes per row,
      // cannot frame any data package.
      const std::string structure = comm->GetItem(kTagStructure, -1);
      if (!target.Create(structure.c_str(), 0) || target.GetSize() <= 0) return fail(structureFailure, &settings);
      continue;
    }
    int length = 0;
    const char* buffer = comm->GetItemBuf(kTagRows, length);
    if (!AppendRows(target, buffer, length)) return fail(dataFailure, &settings);
  }
  if (comm->GetCode() < 0) return fail(comm->GetErrMsg(), &settings);
  return true;
}
