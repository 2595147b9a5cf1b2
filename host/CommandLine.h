#pragma once
// The options both host programs take: --backend, --ca, --operator,
// --modules, --screenshot
// (each as "--name VALUE" or "--name=VALUE"), --settings and --help, and
// positional arguments. Passwords are never options.

#include <string>
#include <vector>

namespace movara::host {

struct CommandLine {
  std::string backend;     // an embedded database file, tcp://HOST:PORT or tls://HOST:PORT
  std::string caFile;      // tls://: the CA certificates that vouch for the back-end
  std::string operatorId;
  std::string modulesDir;
  std::string screenshot;  // movara-run: a PNG of the main window when the script has run
  bool settings = false;   // movara-run: read and keep the operator's remembered choices
  bool help = false;
  std::vector<std::string> positional;
};

// False with the reason for an unknown option or one without its value.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

}  // namespace movara::host
