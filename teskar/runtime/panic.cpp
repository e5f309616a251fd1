/*
 * Brings failed checks, std::terminate and fault signals together in capturePanic, which prints to
 * standard error, lets the first panic write its files through the process-wide PanicState, and
 * aborts. installPanicHandlers sets up the three routes and a static signal stack for the calling
 * thread; other threads hold a ThreadSignalStack. Files appear only if PanicState::enable ran
 * before the panic.
 */
#include "teskar/runtime/panic.hpp"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/checked.hpp"
#include "teskar/base/standard_error.hpp"
#include "teskar/runtime/trace.hpp"

namespace teskar {
namespace {

// A fault signal runs the whole capture on a stack of this size, so it must hold the text and line
// buffers of PanicState::write and the frame array as well as everything they call.
constexpr std::size_t kAlternateStackBytes = 64 * 1024;
constexpr int kMaxStackFrames = 64;

std::atomic<bool> gPanicking{false};
alignas(16) char gAlternateStack[kAlternateStackBytes];

// Fills the digits from the end, lowest first: 4096 gives 0, 0, 0, 1 and reads "1000". The loop
// runs at least once, so zero is written as "0".
Status writeHex(ByteWriter& writer, std::uintptr_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[2 * sizeof value];
  std::size_t start = sizeof digits;
  do {
    digits[--start] = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  return writer.write({digits + start, sizeof digits - start});
}

Status formatPanicText(ByteWriter& writer, std::string_view message, std::optional<std::uintptr_t> return_address) {
  TRY(writer.write("panic: "));
  TRY(writer.write(message));
  TRY(writer.writeByte('\n'));
  if (!return_address) return {};
  TRY(writer.write("return_address: 0x"));
  TRY(writeHex(writer, *return_address));
  return writer.writeByte('\n');
}

void printStandardPanicOutput(std::string_view message) {
  StandardErrorLock lock{StandardErrorLock::ForPanic{}};
  writeStandardError("panic: ");
  writeStandardError(message);
  writeStandardError("\n");
  void* frames[kMaxStackFrames];
  const int count = backtrace(frames, kMaxStackFrames);
  // Writes straight to the descriptor without calling malloc, unlike backtrace_symbols, as the
  // heap may be damaged or locked when a panic happens.
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void onFailedCheck(std::string_view message, std::uintptr_t return_address) {
  // A zero address means that none is known, and the panic text then has no address line.
  capturePanic(message, return_address != 0 ? std::optional(return_address) : std::nullopt);
}

void onTerminate() { capturePanic("std::terminate called", std::nullopt); }

std::string_view signalMessage(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGFPE: return "arithmetic exception";
    case SIGILL: return "illegal instruction";
  }
  return "fatal signal";
}

// Takes the program counter the kernel saved when the signal struck; on other platforms the panic
// is reported without an address.
std::optional<std::uintptr_t> faultingInstruction(void* context) {
  if (context == nullptr) return std::nullopt;
#if defined(__linux__) && defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__linux__) && defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  return std::nullopt;
#endif
}

void onFatalSignal(int signal_number, siginfo_t*, void* context) {
  capturePanic(signalMessage(signal_number), faultingInstruction(context));
}

}  // namespace

Status PanicState::enable(FileSystem& fs, std::string_view directory, std::string_view log_file,
                          std::string_view panic_file) {
  // All three lengths are checked before the first copy, so a third path that is too long cannot
  // leave the first two changed.
  if (directory.size() > log_directory.kCapacity || log_file.size() > log_file_path.kCapacity ||
      panic_file.size() > panic_file_path.kCapacity) {
    return fail(Error::NoSpaceLeft);
  }
  TRY(log_directory.assign(directory, Error::NoSpaceLeft));
  TRY(log_file_path.assign(log_file, Error::NoSpaceLeft));
  TRY(panic_file_path.assign(panic_file, Error::NoSpaceLeft));
  file_system = &fs;
  enabled = 1;
  return {};
}

Status PanicState::write(std::string_view message, std::optional<std::uintptr_t> return_address) const {
  if (enabled == 0 || file_system == nullptr) return {};
  char text[kPanicTextBytes];
  ByteWriter writer(text, sizeof text);
  // The text is built before any file is touched, so a message that does not fit leaves the
  // earlier panic file as it was.
  TRY(formatPanicText(writer, message, return_address));

  // The log folder and what is in it are the user's alone, as the log is:
  // a folder that is not (a link another user put there) gets nothing.
  LogAppendState log_state;
  log_state.folder =
      TRY(openUsersFolder(*file_system, log_directory.view(), FolderMaking::missing, kPrivateDirectoryMode));
  FolderFiles files(*file_system, log_state.folder);
  TRY(writeWholeFile(files, panic_file_path.view(), writer.view(), kPrivateFileMode));

  // Declared outside the `if` because record.fields only refers to it, and it must live until the
  // line is formatted.
  TraceField address;
  TraceRecord record;
  record.timestamp_ns = 0;
  record.level = TraceLevel::fatal;
  record.kind = TraceKind::event;
  record.name = "panic";
  record.message = message;
  if (return_address) {
    address = TraceField::ofU64("return_address", *return_address);
    record.fields = {&address, 1};
  }
  char line[kTraceLineBytes];
  const std::string_view json = formatLogJsonLine(record, std::span<char, kTraceLineBytes>(line));
  if (json.empty()) return fail(Error::NoSpaceLeft);
  return appendFile(*file_system, log_directory.view(), log_file_path.view(), json, log_state);
}

PanicState& panicState() {
  // constinit guarantees that the state is ready before any code runs, so a panic handler never
  // has to initialise it.
  static constinit PanicState state;
  return state;
}

void capturePanic(std::string_view message, std::optional<std::uintptr_t> return_address) {
  // The message reaches standard error before any file is touched, so a
  // panic inside the capture (which goes straight to the standard output)
  // cannot hide the first one.
  printStandardPanicOutput(message);
  // exchange returns the old value, so only the first panic sees false and writes; one raised
  // during that write skips the files and goes on to abort.
  if (!gPanicking.exchange(true)) (void)panicState().write(message, return_address);
  std::abort();
}

ThreadSignalStack::ThreadSignalStack() {
  void* pages = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // On failure pages_ stays null, which tells the destructor that there is nothing to put back.
  if (pages == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = pages;
  stack.ss_size = kAlternateStackBytes;
  stack_t previous{};
  if (sigaltstack(&stack, &previous) != 0) {
    munmap(pages, kAlternateStackBytes);
    return;
  }
  pages_ = pages;
  previous_sp_ = previous.ss_sp;
  previous_size_ = previous.ss_size;
  previous_flags_ = previous.ss_flags;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (pages_ == nullptr) return;
  // Whatever the thread had before (nothing, or a stack of its own) comes back.
  stack_t previous{};
  previous.ss_sp = previous_sp_;
  previous.ss_size = previous_size_;
  // A thread that had no stack before must get SS_DISABLE back. Only then are the pages unmapped,
  // as the kernel could otherwise still use them.
  previous.ss_flags = (previous_flags_ & SS_DISABLE) != 0 || previous_sp_ == nullptr ? SS_DISABLE : 0;
  (void)sigaltstack(&previous, nullptr);
  munmap(pages_, kAlternateStackBytes);
}

void installPanicHandlers() {
  // The first backtrace may load the unwinder; do it now, not in a handler.
  void* warm[1];
  (void)backtrace(warm, 1);

  setPanicHandler(&onFailedCheck);
  std::set_terminate(&onTerminate);

  stack_t stack{};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof gAlternateStack;
  (void)sigaltstack(&stack, nullptr);

  struct sigaction action{};
  action.sa_sigaction = &onFatalSignal;
  // SA_ONSTACK lets the handler run when the normal stack is used up. SA_RESETHAND restores the
  // default action on entry, so the same fault inside the handler ends the process instead of
  // looping.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) (void)sigaction(signal_number, &action, nullptr);
}

}  // namespace teskar
