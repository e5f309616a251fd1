#pragma once

// Panic capture: every failed safety check, std::terminate and the fault
// signals end in capturePanic, which leaves "last-panic.txt" in the log folder
// and a fatal "panic" record in the log file before the standard panic output
// (message and stack trace on standard error) and abort.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar {

inline constexpr std::size_t kPanicDirectoryBytes = 1024;
inline constexpr std::size_t kPanicPathBytes = 1200;
inline constexpr std::size_t kPanicTextBytes = 1024;
inline constexpr std::string_view kPanicFileName = "last-panic.txt";

// The process-wide panic state, filled by the entry point once the log folder
// is known. Until it is enabled, panics leave no files.
struct PanicState {
  FileSystem* file_system = nullptr;
  FixedString<kPanicDirectoryBytes> log_directory;
  FixedString<kPanicPathBytes> log_file_path;
  FixedString<kPanicPathBytes> panic_file_path;
  std::uint8_t enabled = 0;

  // Copies the paths and enables the state; a path that does not fit fails
  // with NoSpaceLeft and leaves the state as it was.
  Status enable(FileSystem& fs, std::string_view directory, std::string_view log_file,
                std::string_view panic_file);

  // Writes "last-panic.txt" and appends the fatal "panic" record. Does nothing
  // while disabled.
  Status write(std::string_view message, std::optional<std::uintptr_t> return_address) const;
};

PanicState& panicState();

// Prints the message and a stack trace to standard error, then writes the
// panic state's files (ignoring failures; only the first panic writes) and
// aborts.
[[noreturn]] void capturePanic(std::string_view message, std::optional<std::uintptr_t> return_address);

// Gives the calling thread an alternate signal stack of its own for as long
// as the object lives, so that a stack overflow on that thread still reaches
// capturePanic (a signal stack belongs to one thread); the thread's previous
// one is put back afterwards. Every thread the framework starts holds one
// for its whole run; without pages the thread simply runs without it.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* pages_ = nullptr;
  void* previous_sp_ = nullptr;
  std::size_t previous_size_ = 0;
  int previous_flags_ = 0;
};

// Routes failed checks, std::terminate and SIGSEGV, SIGBUS, SIGFPE and SIGILL
// (handled on an alternate stack) to capturePanic. Called once at start-up.
void installPanicHandlers();

}  // namespace teskar
