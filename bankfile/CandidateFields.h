#pragma once
// The candidate record set: the one list of customers that the query and
// the single-customer entry fill and every bank writer walks. Its field
// names are also the list's column titles. GBK, like the record sets.
// Internal linkage on purpose: inline variables would become unique symbols
// and keep the plug-in from unloading.

namespace candidate {

constexpr char kDefinition[] =
    "客户号[C12],客户姓名[C16],资金帐号[C14],银行帐号[C32],营业部[C4],上日余额[R14.2],处理结果[C255]";

constexpr char kCustomer[] = "客户号";
constexpr char kCustomerName[] = "客户姓名";
constexpr char kFundAccount[] = "资金帐号";
constexpr char kBankAccount[] = "银行帐号";
constexpr char kBranch[] = "营业部";
constexpr char kBalance[] = "上日余额";
constexpr char kResult[] = "处理结果";

}  // namespace candidate
