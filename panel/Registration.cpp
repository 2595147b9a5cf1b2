/*
 * Sends one registration request over the host's channel and turns the outcome into a bool and a
 * refusal text. CreateHead replaces the request and answer the channel held before, so a caller
 * must have finished with those.
 */
#include "panel/Registration.h"

#include "bankfile/CandidateFields.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Format.h"

namespace panel {
namespace {

constexpr long kNoBankAccount = 4;

}  // namespace

bool RegisterCorrespondence(const backend::HostLink& host, const CMemRecord& candidates, int row,
                            const std::string& bank, const std::string& bankAccount, std::string& refusal) {
  using namespace movara::comm;
  CCustomFix* comm = host.comm;
  if (comm == nullptr) {
    refusal = "未连接后台服务";
    return false;
  }
  comm->CreateHead(kFnRegister);
  comm->SetItem(kTagFundAccount, candidates.GetString(candidate::kFundAccount, row), true);
  comm->SetItem(kTagCustomer, candidates.GetString(candidate::kCustomer, row), true);
  comm->SetItem(kTagBank, bank, true);
  if (!bankAccount.empty()) {
    comm->SetItem(kTagBankAccount, bankAccount, true);
  } else {
    comm->SetItem(kTagNoBankAccount, kNoBankAccount, true);
  }
  // The result of More is no verdict: it is false also for a successful answer without packages.
  // Success is read from the code.
  comm->More(nullptr);
  if (comm->GetCode() >= 0) return true;
  refusal = movara::FormatText("%li/%s", comm->GetCode(), comm->GetErrMsg().c_str());
  return false;
}

}  // namespace panel
