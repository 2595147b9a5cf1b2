#pragma once
// The customer details: the columns of table tKHXX that the writers fetch,
// one row per customer, as the back-end delivers them (GBK). Internal
// linkage on purpose, as in CandidateFields.h.

namespace customer {

constexpr char kNumber[] = "KHH";
constexpr char kName[] = "KHXM";
constexpr char kBranch[] = "YYB";
constexpr char kInstitution[] = "JGBZ";  // integer: 0 a person, otherwise an institution
constexpr char kIdType[] = "ZJLB";       // integer code of the identity document
constexpr char kIdNumber[] = "ZJBH";
constexpr char kAddress[] = "DZ";
constexpr char kPostcode[] = "YZBM";
constexpr char kPhone[] = "DH";
constexpr char kFax[] = "CZ";
constexpr char kMobile[] = "MOBILE";
constexpr char kEmail[] = "EMAIL";
constexpr char kOpened[] = "KHRQ";       // integer: the account-opening date
constexpr char kNationality[] = "GJDM";  // the back-end's code, mapped through tGJDM
constexpr char kSex[] = "XB";            // integer: 1 male, 2 female

// The columns each fetch selects, in the order selected: the ICBC writer's,
// and the one shared by the Hundsun-interface, CCB and BOC writers.
constexpr char kIcbcColumns[] = "KHH,KHXM,YYB,JGBZ,ZJLB,ZJBH,DZ,YZBM,DH,MOBILE,EMAIL";
constexpr char kColumns[] = "KHH,KHXM,YYB,JGBZ,ZJLB,ZJBH,DZ,YZBM,DH,CZ,MOBILE,EMAIL,KHRQ,GJDM,XB";

}  // namespace customer
