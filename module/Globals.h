#pragma once
// Values shared by the whole module.

#include <string>

class CVARNODict;

extern void* g_pComm;          // the host's channel (a CCustomFix), null until event 4
extern CVARNODict* g_pDict;    // the host's dictionary, null until event 4
extern std::string g_strTitle; // "Movara": caption of every message box, menu text
extern const int g_nMenuID;    // 31031
extern const int g_nProgressMenuID;  // 31032: the migration progress window

class CCustomFix;
// g_pComm as the channel it is; null before event 4.
CCustomFix* Comm();
