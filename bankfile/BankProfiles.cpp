/*
 * Holds the per-bank differences as constant data and looks a bank up by its code. The table at
 * the end ties the pieces together: each row points to a layout, an answer file and a
 * confirmation, and banks with the same format share them. The pieces have static storage, so the
 * pointers and spans handed out stay valid while the module is loaded.
 */
#include "bankfile/BankProfiles.h"

#include "bankfile/Boc.h"
#include "bankfile/Ccb.h"
#include "bankfile/Hundsun.h"
#include "bankfile/Icbc.h"
#include "platform/comm/Protocol.h"

#include <algorithm>

namespace bankfile {
namespace {

using namespace movara::comm;

// The last text is a file dialog filter: pairs of description and pattern separated by "|", closed
// by "||".
constexpr FileChoice kErrFiles{"ERR", "*.ERR", "ERR Files (*.ERR)|*.ERR|All Files (*.*)|*.*||"};
constexpr FileChoice kDatFiles{"DAT", "*.DAT", "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||"};

constexpr AnswerFile kIcbcFailures{ReplyLayout::IcbcFailure, kErrFiles, "工行批量移行失败文件"};
constexpr AnswerFile kHundsunReply{ReplyLayout::Hundsun, kDatFiles, "批量移行回复文件"};
constexpr AnswerFile kCcbReply{ReplyLayout::Ccb, kDatFiles, "建行批量移行回复文件"};

// ICBC answers with the customers whose migration failed: their
// correspondences are deleted again.
constexpr RequestField kDeletionFields[] = {
    {kTagCustomer, kReplyCustomer},
    {kTagFundAccount, kReplyFundAccount},
    {kTagBank, nullptr},
    {kTagBankAccount, kReplyBankAccount},
};
// CCB's reply has no bank account: its 693 goes empty.
constexpr RequestField kRegistrationFields[] = {
    {kTagCustomer, kReplyCustomer},
    {kTagFundAccount, kReplyFundAccount},
    {kTagBank, nullptr},
    {kTagDepositoryAccount, kReplyDepositoryAccount},
    {kTagBankAccount, kReplyBankAccount},
};

constexpr Confirmation kDeletion{"确认开始处理工行批量移行失败数据？将在后台删除这些客户的存管帐户对应信息",
                                 kFnUnregister, kDeletionFields,
                                 "已取消处理:已在后台删除%ld笔存管帐户对应关系,%ld笔未处理"};
constexpr Confirmation kRegistration{"确认开始处理批量移行结果数据？将在后台登记银行返回的存管帐户对应关系",
                                     kFnRegister, kRegistrationFields,
                                     "已取消处理:已在后台登记%ld笔存管帐户对应关系,%ld笔未处理"};

// NYYH and XYYH share layout, reply and confirmation and differ only in registering on export.
// ZGYH has a layout but no answer file, and ZSYH has neither, so users of a row must test its
// pointers for null.
constexpr BankProfile kBanks[] = {
    // code    name            layout           registers  answer           confirmation
    {"GSYH", "中国工商银行", &kIcbcLayout, true, &kIcbcFailures, &kDeletion},
    {"JSYH", "中国建设银行", &kCcbLayout, false, &kCcbReply, &kRegistration},
    {"NYYH", "中国农业银行", &kHundsunLayout, false, &kHundsunReply, &kRegistration},
    {"ZGYH", "中国银行", &kBocLayout, false, nullptr, nullptr},
    {"XYYH", "兴业银行", &kHundsunLayout, true, &kHundsunReply, &kRegistration},
    {"ZSYH", "招商银行", nullptr, false, nullptr, nullptr},
};

}  // namespace

std::span<const BankProfile> BankProfiles() { return kBanks; }

const BankProfile* FindBankProfile(std::string_view code) {
  // The whole code must match, including case: "GSYH" is found, "gsyh" gives null.
  const auto found =
      std::find_if(std::begin(kBanks), std::end(kBanks), [code](const BankProfile& bank) { return code == bank.code; });
  return found == std::end(kBanks) ? nullptr : &*found;
}

}  // namespace bankfile
