#include "bankfile/LineReader.h"

#include "platform/text/Gbk.h"
#include "platform/sys/SystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace bankfile {
namespace {

constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kMinChunkBytes = 4 * 1024;

// A small file is read with a buffer of its size (and one byte more, so
// that its end shows at once): a reply of a few lines costs no 256 KiB.
size_t ChunkBytesFor(uint64_t fileBytes) {
  return static_cast<size_t>(std::clamp<uint64_t>(fileBytes + 1, kMinChunkBytes, kChunkBytes));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) movara::sys::Close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

void LineSplitter::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      Keep(chunk);
      return;
    }
    if (m_pending.empty() && !m_overlong) {
      Emit(chunk.substr(0, end));  // the whole line lies in this chunk: no copy
    } else {
      Keep(chunk.substr(0, end));
      Emit(m_pending);
    }
    chunk.remove_prefix(end + 1);
  }
}

void LineSplitter::Finish() {
  if (m_started) Emit(m_pending);
}

void LineSplitter::Keep(std::string_view bytes) {
  m_started = true;
  if (m_overlong) return;
  // One byte more than a line may hold: the carriage return before its end.
  if (m_pending.size() + bytes.size() > kMaxLineBytes + 1) {
    m_overlong = true;
    m_pending.clear();
    return;
  }
  m_pending.append(bytes);
}

void LineSplitter::Emit(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool overlong = m_overlong || line.size() > kMaxLineBytes;
  m_sink(overlong ? std::string_view() : line, overlong);
  m_pending.clear();
  m_overlong = false;
  m_started = false;
}

ReadStatus ReadFileLines(const std::string& path, const LineSink& sink) {
  // The module holds paths in GBK; the file system names files in UTF-8.
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const FileDescriptor file(movara::sys::Open(movara::GbkToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return ReadStatus::CannotOpen;
  struct stat status {};
  if (movara::sys::Fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return ReadStatus::CannotOpen;
  if (static_cast<uint64_t>(status.st_size) > kMaxFileBytes) return ReadStatus::TooLarge;

  LineSplitter splitter(sink);
  const size_t chunkBytes = ChunkBytesFor(static_cast<uint64_t>(status.st_size));
  const auto buffer = std::make_unique_for_overwrite<char[]>(chunkBytes);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = movara::sys::Read(file.get(), buffer.get(), chunkBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadStatus::ReadFailed;
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kMaxFileBytes) return ReadStatus::TooLarge;  // it grew while being read
    splitter.Feed({buffer.get(), static_cast<size_t>(got)});
  }
  splitter.Finish();
  return ReadStatus::Read;
}

}  // namespace bankfile
