#pragma once

// Reading back what code under test wrote to the disk. Included by tests
// only.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace teskar::testing {

// The whole file, or "" when it cannot be read.
inline std::string readDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The permission bits of the entry itself (a link is not followed); 0 when
// it is missing.
inline unsigned diskModeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace teskar::testing
