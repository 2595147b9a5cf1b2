/*
 * Hands a module the test's channel or dictionary by type, otherwise null.
 */
#include "tests/support/TestHost.h"

namespace movara::test {

void* TestHost::GetParam(Client_Module*, int type) {
  if (type == shell::kParamChannel) return comm;
  if (type == shell::kParamDictionary) return dict;
  return nullptr;
}

}  // namespace movara::test
