#pragma once
// Asking for a password on the terminal, with echo off.

#include <string>

namespace movara::host {

// False when standard input is no terminal or the read failed.
bool ReadPasswordFromTerminal(const char* prompt, std::string& password);

}  // namespace movara::host
