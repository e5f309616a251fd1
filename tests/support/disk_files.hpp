#pragma once

// Reading back what code under test wrote to the disk. Included by tests
// only.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "teskar/runtime/file_system.hpp"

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

// A new folder for a test that saves many times over, on a file system in
// memory when the machine has one (where replacing a file by a rename does
// not wait for the disk), else in the usual temporary folder; removed with
// all it holds when this goes away. `path()` is "" when none could be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string memory = "/dev/shm/" + prefix + "-XXXXXX";
    std::string disk = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(memory.data()) != nullptr) {
      path_ = memory;
    } else if (::mkdtemp(disk.data()) != nullptr) {
      path_ = disk;
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether the folder of `path` holds a temporary file of a whole-file save
// of it (isTemporaryFileName).
inline bool diskHasTemporaryOf(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string stem = file.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (isTemporaryFileName(entry.path().filename().string(), stem)) return true;
  }
  return false;
}

}  // namespace teskar::testing
