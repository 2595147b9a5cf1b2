#pragma once
// Outcome codes of the server's refusals. Every refusal has its own code and
// its own text (see the handlers); 0 is success. The channel's own codes
// (-9001...) are in platform/comm/Protocol.h.

#include <cstdint>

namespace movara::server {

// Session and dispatch.
inline constexpr int32_t kCodeNotLoggedIn = -1001;
inline constexpr int32_t kCodeLoginRefused = -1002;
inline constexpr int32_t kCodeUnknownFunction = -1003;
inline constexpr int32_t kCodeDatabase = -1004;  // the database failed us, not the request
inline constexpr int32_t kCodeShuttingDown = -1005;  // the server is stopping
inline constexpr int32_t kCodeNoBranchPermitted = -1006;  // the operator may work on no branch (any more)
inline constexpr int32_t kCodeLoginPutOff = -1007;  // too many failed logins: come back later

// Request 400001 and the dictionary.
inline constexpr int32_t kCodeUnknownDataArea = -1101;
inline constexpr int32_t kCodeNoStatement = -1102;
inline constexpr int32_t kCodeStatementInvalid = -1103;  // does not compile
inline constexpr int32_t kCodeNotReadOnly = -1104;
inline constexpr int32_t kCodeSecondStatement = -1105;
inline constexpr int32_t kCodeAttachRefused = -1106;
inline constexpr int32_t kCodePragmaRefused = -1107;
inline constexpr int32_t kCodeTableRefused = -1108;
inline constexpr int32_t kCodeFunctionRefused = -1109;
inline constexpr int32_t kCodeColumnName = -1110;
inline constexpr int32_t kCodeDuplicateColumn = -1111;
inline constexpr int32_t kCodeStatementTimeout = -1112;
inline constexpr int32_t kCodeStatementFailed = -1113;  // failed while running
inline constexpr int32_t kCodeStructure = -1114;        // no valid row layout
inline constexpr int32_t kCodeStatementMemory = -1115;  // the statement reached its memory bound
inline constexpr int32_t kCodeValueTooLong = -1116;     // a text or blob past its bound
inline constexpr int32_t kCodeStatementNotAllowed = -1117;  // its shape is on no allow-list
inline constexpr int32_t kCodeConstructRefused = -1118;     // a construct the module never builds
inline constexpr int32_t kCodeUnknownDictionary = -1201;
inline constexpr int32_t kCodeDictionaryMissing = -1202;  // a dictionary table the database lacks

// Fund accounts (303106, the account check, 203306, 203307).
inline constexpr int32_t kCodeMissingFundAccount = -1301;
inline constexpr int32_t kCodeUnknownFundAccount = -1302;  // or outside the operator's branches: alike
inline constexpr int32_t kCodeAccountClosed = -1304;  // every currency row closed (ZHZT 3)

// Request 203306.
inline constexpr int32_t kCodeMissingCustomer = -1401;
inline constexpr int32_t kCodeMissingBank = -1402;
inline constexpr int32_t kCodeMissingBankAccount = -1403;
inline constexpr int32_t kCodeNotOwner = -1404;
inline constexpr int32_t kCodeAlreadyRegistered = -1405;
inline constexpr int32_t kCodeDepositoryAccountConflict = -1406;

// Request fields: the widths and the bank of 203306 and 203307, the text
// of every request's fields.
inline constexpr int32_t kCodeFieldTooLong = -1601;  // longer than its column
inline constexpr int32_t kCodeUnknownBank = -1602;   // no depository bank of tCGYH
inline constexpr int32_t kCodeFieldMalformed = -1603;  // a NUL, a control character or no GBK

// The ledger's requests: batches and the progress report.
inline constexpr int32_t kCodeBatchField = -1701;     // a field of a batch request missing or malformed
inline constexpr int32_t kCodeNotSessionBatch = -1702;  // not the batch this session has open
inline constexpr int32_t kCodeUnknownLedgerPart = -1703;

// Request 203307.
inline constexpr int32_t kCodeNotRegistered = -1501;
inline constexpr int32_t kCodeOtherCustomer = -1502;
inline constexpr int32_t kCodeBankAccountDiffers = -1503;

}  // namespace movara::server
