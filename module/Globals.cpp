/*
 * Defines the module's shared values; the host's objects start out null.
 */
#include "module/Globals.h"

void* g_pComm = nullptr;
CVARNODict* g_pDict = nullptr;
std::string g_strTitle("Movara");
const int g_nMenuID = 31031;
const int g_nProgressMenuID = 31032;

CCustomFix* Comm() { return static_cast<CCustomFix*>(g_pComm); }
