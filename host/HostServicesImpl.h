#pragma once
// What the host answers to its modules' registration calls: its objects
// by pointer type, the menu numbers they announce, the menu entries they
// register, and the document area their frames open in.

#include "platform/shell/ClientParam.h"

#include <map>
#include <string>
#include <vector>

class CCustomFix;
class CVARNODict;
class QMdiArea;

namespace movara::host {

// The objects of pointer types 1 and 2: the logged-in operator and the
// host itself. Modules keep them; ours reads neither.
struct HostOperator {
  std::string id;
};
struct HostIdentity {
  std::string name = "Movara";
};

struct RegisteredMenu {
  Client_Module* module = nullptr;
  shell::MenuRegistration entry;
};

class HostServicesImpl : public shell::HostServices {
 public:
  HostServicesImpl(CCustomFix* channel, CVARNODict* dictionary, std::string operatorId);

  // Type 3 the channel, 4 the dictionary, 1 the operator, 2 the host.
  void* GetParam(Client_Module* module, int type) override;
  // Type 5 records the module's menu number; other types are refused.
  bool AddParam(Client_Module* module, long value, int type) override;
  // A module registering the same menu number again replaces its entry.
  bool RegisterMenu(Client_Module* module, const shell::MenuRegistration& entry) override;
  HWND FrameArea() override;

  void SetFrameArea(QMdiArea* area) { m_area = area; }
  // Registrations in the order they came.
  const std::vector<RegisteredMenu>& Menus() const { return m_menus; }
  // The number announced with type 5; 0 when none was.
  long MenuNumber(const Client_Module* module) const;

 private:
  CCustomFix* m_channel;
  CVARNODict* m_dictionary;
  HostOperator m_operator;
  HostIdentity m_identity;
  QMdiArea* m_area = nullptr;
  std::map<const Client_Module*, long> m_menuNumbers;
  std::vector<RegisteredMenu> m_menus;
};

}  // namespace movara::host
