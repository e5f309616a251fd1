#pragma once

// File systems mounted for a test through FUSE (bindfs over a folder,
// fusefat over a FAT image), each on a folder of its own and unmounted when
// the test is done with it. Where the machine cannot mount them (no such
// program, no /dev/fuse, no right to mount) the test says why and skips.
// Header only: the program's own tests use it too. Included by tests only.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace teskar::testing {

// Runs `argv` (its program looked for on PATH) with no input and its output
// thrown away: its exit code, or -1 when it could not be run or did not
// exit by itself.
inline int runQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A FUSE file system mounted at a folder of its own by `command`, whose last
// argument is that folder (none: what it mounts could not be made);
// unmounted when this goes away.
class TestMount {
 public:
  TestMount(const std::vector<std::string>& command, const std::string& point) : point_(point) {
    if (command.empty()) {
      why_ = "what it mounts could not be made here";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse to use here";
      return;
    }
    ::mkdir(point.c_str(), 0755);
    const int code = runQuietly(command);
    struct stat mounted {};
    struct stat parent {};
    const std::string above = point + "/..";
    if (code != 0 || ::stat(point.c_str(), &mounted) != 0 || ::stat(above.c_str(), &parent) != 0 ||
        mounted.st_dev == parent.st_dev) {
      why_ = command[0] + " could not mount here (exit code " + std::to_string(code) + ")";
      return;
    }
    mounted_ = true;
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount() {
    if (!mounted_) return;
    if (runQuietly({"fusermount", "-u", point_}) != 0 && runQuietly({"umount", point_}) != 0) {
      (void)runQuietly({"umount", "-l", point_});
    }
  }

  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& why() const { return why_; }
  const std::string& path() const { return point_; }

 private:
  std::string point_;
  std::string why_;
  bool mounted_ = false;
};

// bindfs showing every file over `source` with the permissions `perms`
// (bindfs's --perms, e.g. "a+r") and the chmod policy `chmod` (e.g.
// "--chmod-ignore"), as a share mounted with a fixed file mode shows them.
inline std::vector<std::string> bindfsCommand(const std::string& source, const std::string& perms,
                                              const std::string& chmod, const std::string& point) {
  return {"bindfs", "--perms=" + perms, chmod, source, point};
}

// A FAT file system of `megabytes` MiB in the image file `image`, mounted
// read-write by fusefat at `point`; none when the image cannot be made
// (no mkfs.vfat).
inline std::vector<std::string> fatCommand(const std::string& image, int megabytes, const std::string& point) {
  if (runQuietly({"truncate", "-s", std::to_string(megabytes) + "M", image}) != 0 ||
      runQuietly({"mkfs.vfat", image}) != 0) {
    return {};
  }
  return {"fusefat", "-o", "rw+", image, point};
}

}  // namespace teskar::testing
