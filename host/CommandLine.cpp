/*
 * Reads the arguments once from left to right: flags set a bool, value options are looked up in a
 * table of member pointers, and what has no leading "--" is kept as positional. The first error
 * ends the pass.
 */
#include "host/CommandLine.h"

#include <string_view>

namespace movara::host {

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
  out = {};
  const struct {
    std::string_view name;
    std::string CommandLine::*value;
  } options[] = {{"--backend", &CommandLine::backend},
                 {"--ca", &CommandLine::caFile},
                 {"--operator", &CommandLine::operatorId},
                 {"--modules", &CommandLine::modulesDir},
                 {"--screenshot", &CommandLine::screenshot}};

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    if (arg == "--settings") {
      out.settings = true;
      continue;
    }
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      out.positional.emplace_back(arg);
      continue;
    }
    // Without "=" the position is npos and the name is the whole argument. Only the first "="
    // splits, so "--ca=a=b" gives "--ca" and "a=b".
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    bool known = false;
    for (const auto& option : options) {
      if (name != option.name) continue;
      known = true;
      if (equals != std::string_view::npos) {
        out.*option.value = std::string(arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        // Advancing i here consumes the value, so the loop does not read it again.
        out.*option.value = argv[++i];
      } else {
        error = std::string(name) + "需要一个值";
        return false;
      }
    }
    if (!known) {
      error = "未知的选项" + std::string(name);
      return false;
    }
  }
  return true;
}

}  // namespace movara::host
