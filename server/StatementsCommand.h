#pragma once
// `movara-server statements --shape`: the shape of the statement on
// standard input, as the allow-list holds it, for an administrator to
// review and add to the file of `serve --allowed-statements`.

#include <cstdio>
#include <string>

namespace movara::server {

// Reads one statement (UTF-8) from `in`; writes its shape and a comment
// with its digest (as the log names it) to `out`. Exit status 0, or 1
// with the reason on `err` when it has no shape or uses a construct that
// the server does not admit.
int PrintShape(std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace movara::server
