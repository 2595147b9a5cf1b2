#pragma once
// Why a request is refused: its code (Codes.h) and its text (UTF-8).

#include <cstdint>
#include <string>

namespace movara::server {

struct Refusal {
  int32_t code = 0;
  std::string text;
};

}  // namespace movara::server
