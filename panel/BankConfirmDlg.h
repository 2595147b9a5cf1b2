#pragma once
// The bank confirmation dialog: it reads the bank's failure or reply file
// as it opens and, on "确定", deletes (ICBC's failures) or registers (the
// reply files) one depository correspondence per row, each row showing its
// outcome. What it reads and sends is the bank's profile's.

#include "backend/HostLink.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <string>

class CBankConfirmDlg : public CTesselDialog {
 public:
  explicit CBankConfirmDlg(const backend::HostLink& host, HWND parent = nullptr);
  ~CBankConfirmDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
  void OnOK() override;

  // Members in declaration order; set m_strBankCode before DoModal.
  std::string m_strBankCode;
  CTesselListCtrl m_listReply;
  CMemRecord m_recReply;

 private:
  backend::HostLink m_host;
  std::string m_strReplyPath;  // the bank's file read as the dialog opened (GBK)
};
