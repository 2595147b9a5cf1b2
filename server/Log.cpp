/*
 * Writes log lines to stderr, or to a sink if one is set. LogLine stamps the text; one mutex
 * guards both the sink and the writing, so lines of parallel threads stay whole. LogSafe is a
 * separate step that callers apply to client text themselves.
 */
#include "server/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace movara::server {

namespace {

constexpr size_t kMaxLoggedText = 80;

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

void LogLine(std::string_view text) {
  std::string line = Timestamp();
  line += ' ';
  line += text;
  std::lock_guard lock(LogMutex());
  // The sink runs with the mutex held and gets no newline; calling LogLine or SetLogSink from it
  // would deadlock.
  if (Sink()) {
    Sink()(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string LogSafe(std::string_view text) {
  // Log lines are UTF-8: cut before a continuation byte, never inside a character.
  size_t cut = std::min(text.size(), kMaxLoggedText);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string safe;
  for (char c : text.substr(0, cut)) {
    const auto byte = static_cast<unsigned char>(c);
    safe += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  // 81 ASCII bytes come back as 80 and "...", 83 in all.
  if (cut < text.size()) safe += "...";
  return safe;
}

// Taking the mutex waits for a line being written, so the old sink is idle on return.
LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(LogMutex());
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

}  // namespace movara::server
