#pragma once
// The server's log: one line per event on stderr, with a timestamp. Lines
// never carry a password or a password hash; texts that came from a client
// are passed through LogSafe first.

#include <functional>
#include <string>
#include <string_view>

namespace movara::server {

// Writes "YYYY-MM-DD HH:MM:SS.mmm <text>" as one line.
void LogLine(std::string_view text);

// Text from a client made safe for one log line: control characters become
// "?" and the text is cut to a sensible length.
std::string LogSafe(std::string_view text);

// Replaces the line writer (stderr) and returns the previous one; for tests
// that read the log. An empty function restores stderr.
using LogSink = std::function<void(std::string_view line)>;
LogSink SetLogSink(LogSink sink);

}  // namespace movara::server
