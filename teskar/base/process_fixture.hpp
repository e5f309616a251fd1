#pragma once

// For tests about the process as a whole: its threads and resident memory,
// and running the current test again in a fresh process of the same program,
// which may be limited to one CPU.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace teskar::process_fixture {

inline constexpr std::string_view kRoleVariable = "TESKAR_TEST_ROLE";

// The role runOnOneCpu gave this process; empty in an ordinary test run.
inline std::string role() {
  const char* value = std::getenv(std::string(kRoleVariable).c_str());
  return value != nullptr ? value : "";
}

// Runs the current test of `tests` (the test framework's unit test) again
// in a new process of this program with `role` in the environment, limited
// to the first CPU this thread may use when `one_cpu`. The child's exit
// status (0: its run passed); -1 when it could not be started or did not
// exit by itself.
template <class UnitTest>
int runAgain(const UnitTest& tests, const std::string& role, bool one_cpu) {
  std::string program = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + tests.current_test_info()->test_suite_name() + "." +
                       tests.current_test_info()->name();
  const std::string prefix = std::string(kRoleVariable) + "=";
  std::string role_entry = prefix + role;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) environment.push_back(*entry);
  }
  environment.push_back(role_entry.data());
  environment.push_back(nullptr);
  char* arguments[] = {program.data(), filter.data(), nullptr};
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!one_cpu || sched_setaffinity(0, sizeof one, &one) == 0) execve(arguments[0], arguments, environment.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// runAgain limited to one CPU.
template <class UnitTest>
int runOnOneCpu(const UnitTest& tests, const std::string& role) {
  return runAgain(tests, role, true);
}

// The CPUs this thread may run on.
inline unsigned allowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 0;
}

// The threads of this process.
inline unsigned threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return static_cast<unsigned>(std::stoul(line.substr(8)));
  }
  return 0;
}

// The resident memory of this process, in bytes.
inline std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace teskar::process_fixture
