#pragma once
// The size and SHA-256 of a file as it stands on disk: what a batch
// records of the file it put in place.

#include <cstdint>
#include <string>

namespace bankfile {

struct FileDigest {
  int64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// False when the file cannot be read to its end.
bool DigestFile(const std::string& path, FileDigest& digest);

}  // namespace bankfile
