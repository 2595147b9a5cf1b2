/*
 * Lends the host's objects to modules by a numeric type and records what they announce. Modules
 * call in while they handle their start events, and the shell then reads the entries to build its
 * menus.
 */
#include "host/HostServicesImpl.h"

#include <QMdiArea>

namespace movara::host {
namespace {
constexpr int kParamOperator = 1;
constexpr int kParamHost = 2;
}  // namespace

HostServicesImpl::HostServicesImpl(CCustomFix* channel, CVARNODict* dictionary, std::string operatorId)
    : m_channel(channel), m_dictionary(dictionary), m_operator{std::move(operatorId)} {}

void* HostServicesImpl::GetParam(Client_Module*, int type) {
  // The pointers lose their type here, so a module must cast to the one that belongs to the
  // number. Operator and identity are members and live only as long as this object.
  switch (type) {
    case shell::kParamChannel: return m_channel;
    case shell::kParamDictionary: return m_dictionary;
    case kParamOperator: return &m_operator;
    case kParamHost: return &m_identity;
    default: return nullptr;
  }
}

bool HostServicesImpl::AddParam(Client_Module* module, long value, int type) {
  if (type != shell::kParamMenuNumber) return false;
  m_menuNumbers[module] = value;
  return true;
}

bool HostServicesImpl::RegisterMenu(Client_Module* module, const shell::MenuRegistration& entry) {
  // Replacing in place keeps the entry's position; the same menuId from another module is a
  // separate entry.
  for (RegisteredMenu& known : m_menus) {
    if (known.module == module && known.entry.menuId == entry.menuId) {
      known.entry = entry;
      return true;
    }
  }
  m_menus.push_back({module, entry});
  return true;
}

HWND HostServicesImpl::FrameArea() { return m_area; }

long HostServicesImpl::MenuNumber(const Client_Module* module) const {
  const auto found = m_menuNumbers.find(module);
  return found == m_menuNumbers.end() ? 0 : found->second;
}

}  // namespace movara::host
