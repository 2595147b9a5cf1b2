/*
 * Gives the numbers by which the code finds its dialogs and controls, so each has to agree with
 * the dialog resource.
 */
#pragma once
// Control ids of the panel's template (9000) and of the bank confirmation
// dialog's (9007).

namespace panel {

inline constexpr int kTemplate = 9000;
inline constexpr int kBranchTree = 9002;
inline constexpr int kLabelList = 9006;
inline constexpr int kDelete = 9007;
inline constexpr int kBank = 9011;
// The three mode buttons keep the order of the m_nMode values 0, 1 and 2.
inline constexpr int kModeSingle = 9012;
inline constexpr int kModeTransfer = 9013;
inline constexpr int kModeAll = 9014;
inline constexpr int kModeGroup = 9016;
inline constexpr int kQuery = 9018;
inline constexpr int kOldBank = 9019;
inline constexpr int kCurrency = 9020;
inline constexpr int kAccountButton = 9021;
inline constexpr int kAccountCombo = 9022;
inline constexpr int kExport = 9023;
inline constexpr int kFileName = 9024;
inline constexpr int kChooseFile = 9025;
inline constexpr int kBrokerLabel = 9026;
inline constexpr int kBrokerCode = 9027;
inline constexpr int kRisk = 9028;
inline constexpr int kImport = 9029;
// The same number as kTemplate without a clash: one names a dialog template, the other a control
// inside it.
inline constexpr int kCandidateList = 9000;
// The standard Windows id of a Cancel button.
inline constexpr int kExit = 2;

inline constexpr int kBrokerCodeMaxChars = 8;

constexpr int kConfirmTemplate = 9007;
constexpr int kReplyList = 9030;

}  // namespace panel
