#pragma once
// What the module hands down from the host to its layers: the channel to
// the back-end, the data dictionary, the caption of every message box and
// the module's menu number. The host owns the channel and the dictionary.

#include <string>

class CCustomFix;
class CVARNODict;

namespace backend {

struct HostLink {
  CCustomFix* comm = nullptr;  // null until the host has handed it over
  CVARNODict* dict = nullptr;  // null until the host has handed it over
  std::string title;           // "Movara"
  int menuId = 0;
};

}  // namespace backend
