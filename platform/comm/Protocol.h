#pragma once
// Function codes, field tags and channel-level outcome codes shared by the
// channel, the server and the host.

#include <cstdint>

namespace movara::comm {

// Requests of the module.
inline constexpr int32_t kFnPermittedBranches = 101114;  // answer: 697
inline constexpr int32_t kFnDepositoryBank = 303106;     // 716 -> 692
inline constexpr int32_t kFnSqlQuery = 400001;           // 1877, 1811 -> 1818, 1815, 1
inline constexpr int32_t kFnRegister = 203306;           // 716, 605, 692, 693|710, 1566
inline constexpr int32_t kFnUnregister = 203307;         // 605, 716, 692, 693
// Requests of the migration ledger.
inline constexpr int32_t kFnOpenBatch = 203310;   // 692, 9302, 9303, 9304 -> 9301
inline constexpr int32_t kFnCloseBatch = 203311;  // 9301, 9305..9308, 9309 and 9310 for a file in place
inline constexpr int32_t kFnLedger = 101120;      // 9311 (and 9301 for "journal") -> streamed like 400001

// Requests of the host.
inline constexpr int32_t kFnLogin = 900001;          // kTagOperator, kTagPassword -> kTagSessionToken
inline constexpr int32_t kFnDictionary = 900002;     // kTagTableName -> streamed like 400001
inline constexpr int32_t kFnAccountCheck = 900003;   // 716 -> one package per currency row
inline constexpr int32_t kFnLogout = 900004;         // ends the session: its token is void from then on

// Field tags.
inline constexpr int32_t kTagRows = 1;              // row bytes of a streamed answer
inline constexpr int32_t kTagCustomer = 605;        // customer number (KHH)
inline constexpr int32_t kTagBank = 692;            // depository bank code
inline constexpr int32_t kTagBankAccount = 693;     // bank account (YHZH)
inline constexpr int32_t kTagBranches = 697;        // permitted branches, codes joined by ","
inline constexpr int32_t kTagNoBankAccount = 710;   // integer 4 instead of 693
inline constexpr int32_t kTagCurrency = 511;        // currency code (BZ)
inline constexpr int32_t kTagFundAccount = 716;     // fund account (ZJZH)
inline constexpr int32_t kTagBalance = 803;         // previous day's balance, decimal text
inline constexpr int32_t kTagDepositoryAccount = 1566;
inline constexpr int32_t kTagStructure = 1815;      // field-definition string
inline constexpr int32_t kTagStructureCount = 1818; // > 0 when a structure follows
inline constexpr int32_t kTagStatement = 1811;
inline constexpr int32_t kTagDataArea = 1877;       // "ACCOUNT" or "CUSTOMER"
inline constexpr int32_t kTagCustomerName = 9101;   // KHXM of the account check
inline constexpr int32_t kTagBranch = 9102;         // YYB of the account check
inline constexpr int32_t kTagAccountStatus = 9103;  // ZHZT of the account check
inline constexpr int32_t kTagOperator = 9201;
inline constexpr int32_t kTagPassword = 9202;
inline constexpr int32_t kTagSessionToken = 9203;
inline constexpr int32_t kTagTableName = 9204;
inline constexpr int32_t kTagBatch = 9301;            // a batch's number
inline constexpr int32_t kTagBatchKind = 9302;        // "export" or "import"
inline constexpr int32_t kTagFileName = 9303;         // the batch's file, as the operator named it
inline constexpr int32_t kTagRowCount = 9304;         // the candidates or reply rows it began with
inline constexpr int32_t kTagWrittenCount = 9305;     // rows written (an import: taken by the back-end)
inline constexpr int32_t kTagRegisteredCount = 9306;
inline constexpr int32_t kTagRefusedCount = 9307;
inline constexpr int32_t kTagNotFoundCount = 9308;
inline constexpr int32_t kTagFileBytes = 9309;        // the file put in place: its size
inline constexpr int32_t kTagFileDigest = 9310;       // and its SHA-256, 64 hex digits
inline constexpr int32_t kTagLedgerPart = 9311;       // "branches", "banks", "batches" or "journal"

// Outcome codes the channel itself produces (the server's own are in server/).
inline constexpr int32_t kCodeTimeout = -9001;
inline constexpr int32_t kCodeDisconnected = -9002;
inline constexpr int32_t kCodeMalformed = -9003;
inline constexpr int32_t kCodeNoRequest = -9004;
inline constexpr int32_t kCodeVersion = -9005;
// The session is over (logged out, its operator changed or removed, idle
// too long, or carried by another connection): log in again.
inline constexpr int32_t kCodeSessionExpired = -9006;
inline constexpr int32_t kCodeBackendFault = -9007;    // the back-end threw while answering
inline constexpr int32_t kCodeTooManyConnections = -9008;  // the listener serves as many as it may

inline constexpr uint16_t kProtocolVersion = 1;

}  // namespace movara::comm
