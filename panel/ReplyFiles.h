#pragma once
// The readers of the confirmation dialog: the operator picks the bank's
// file, which is read into the record set that the list shows. Each
// returns false when the file dialog was cancelled or the file could not
// be read (its message shown, no row added); the dialog then closes.

class CMemRecord;
class CTesselDialog;
class CTesselListCtrl;

bool ReadIcbcFailureFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list);  // GSYH
bool ReadReplyFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list);        // XYYH, NYYH
bool ReadCcbReplyFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list);     // JSYH
