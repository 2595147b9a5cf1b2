// The lexer, the shapes and the construct check of request 400001's gate.

#include "server/Codes.h"
#include "server/shapes/Lexer.h"
#include "server/shapes/Shape.h"

#include <gtest/gtest.h>

namespace movara::server::testing {
namespace {
}  // namespace
}  // namespace movara::server::testing
