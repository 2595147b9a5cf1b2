/*
 * Finds a data area by its exact, case-sensitive name; null when none matches.
 */
#include "server/EngineState.h"

namespace movara::server {

const DataArea* EngineState::FindArea(std::string_view name) const {
  for (const DataArea& area : areas) {
    if (area.name == name) return &area;
  }
  return nullptr;
}

}  // namespace movara::server
