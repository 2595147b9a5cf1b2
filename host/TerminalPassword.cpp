/*
 * Reads one line from standard input with the terminal's echo switched off, then puts the saved
 * settings back whether or not the read succeeded.
 */
#include "host/TerminalPassword.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace movara::host {

bool ReadPasswordFromTerminal(const char* prompt, std::string& password) {
  if (!isatty(STDIN_FILENO)) return false;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH drops input typed before echo went off, so that it does not become part of the
  // password.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0) return false;
  std::cerr << prompt << std::flush;
  const bool read = static_cast<bool>(std::getline(std::cin, password));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << "\n";
  return read;
}

}  // namespace movara::host
