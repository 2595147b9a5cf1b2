#pragma once
// Text files from outside read line by line in bounded chunks: a line ends
// at a line feed, a carriage return just before the end is dropped, and a
// last line without its line end counts as well. Memory stays bounded
// whatever the file holds: a line longer than kMaxLineBytes is handed on as
// overlong, without its bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bankfile {

// Far above any line of a bank's layout (the longest is 314 bytes).
constexpr size_t kMaxLineBytes = 64 * 1024;
// Larger files are refused before a byte is read.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// One line without its line end; `overlong`: the line was longer than
// kMaxLineBytes and `line` is empty.
using LineSink = std::function<void(std::string_view line, bool overlong)>;

// Cuts a byte stream, fed in chunks of any size, into lines.
class LineSplitter {
 public:
  explicit LineSplitter(LineSink sink) : m_sink(std::move(sink)) {}
  void Feed(std::string_view chunk);
  // The last line, when the stream does not end with a line feed.
  void Finish();

 private:
  void Keep(std::string_view bytes);
  void Emit(std::string_view line);

  LineSink m_sink;
  std::string m_pending;  // the start of a line that began in an earlier chunk
  bool m_overlong = false;
  bool m_started = false;  // bytes of the current line were seen
};

enum class ReadStatus {
  Read,        // every line was handed on
  CannotOpen,  // missing, unreadable, or not a regular file
  TooLarge,    // over kMaxFileBytes; nothing was read
  ReadFailed,  // the system failed a read; the lines before it were handed on
};

// Reads the regular file at `path` (GBK bytes, as the file dialog gives
// it) and hands each line to `sink`.
ReadStatus ReadFileLines(const std::string& path, const LineSink& sink);

}  // namespace bankfile
