/*
 * Reads a file once from start to end, feeding each block to OpenSSL's SHA-256 and counting its
 * bytes, so size and hash describe the same content. The result is filled in only after the last
 * step has succeeded; on failure the caller's digest keeps its old values.
 */
#include "bankfile/FileDigest.h"

#include "platform/sys/SystemCalls.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace bankfile {

namespace {

constexpr size_t kReadBytes = 1 << 20;

struct CloseFile {
  void operator()(const int* fd) const { movara::sys::Close(*fd); }
};

}  // namespace

bool DigestFile(const std::string& path, FileDigest& digest) {
  int fd = movara::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closes the file on every return below; it points at `fd`, which is declared first and so
  // outlives it.
  const std::unique_ptr<int, CloseFile> closer(&fd);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  std::vector<unsigned char> buffer(kReadBytes);
  int64_t bytes = 0;
  for (;;) {
    const ssize_t got = movara::sys::Read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came: try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) return false;
    bytes += got;
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), hash, &length) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  digest.bytes = bytes;
  digest.sha256.clear();
  // Two digits per byte, high half first: 0xA5 gives "a5".
  for (unsigned int i = 0; i < length; ++i) {
    digest.sha256 += kHex[hash[i] >> 4];
    digest.sha256 += kHex[hash[i] & 0xF];
  }
  return true;
}

}  // namespace bankfile
