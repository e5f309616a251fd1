/*
 * Tests the capture at two levels. PanicState::write runs against a file system in memory, where
 * file contents and modes can be compared exactly. The death tests run the handlers in a child
 * process, so the handlers and the panic state set up there do not touch the test process, which
 * then reads the files the child left in a temporary folder.
 */
#include "teskar/runtime/panic.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "teskar/base/checked.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr std::string_view kDir = "/Users/ann/Library/Logs/app";
constexpr std::string_view kLog = "/Users/ann/Library/Logs/app/teskar.jsonl";
constexpr std::string_view kPanicFile = "/Users/ann/Library/Logs/app/last-panic.txt";

// The state keeps a pointer to `fs`, so `fs` is declared first and destroyed last.
struct PanicFixture {
  test::MemoryFileSystem fs;
  PanicState state;
  PanicFixture() { EXPECT_TRUE(state.enable(fs, kDir, kLog, kPanicFile).has_value()); }
};

TEST(PanicState, WritesThePanicFileAndAFatalLogRecord) {
  PanicFixture f;
  f.fs.putFile(kLog, "earlier line\n");
  ASSERT_TRUE(f.state.write("boom", std::nullopt).has_value());
  EXPECT_EQ(f.fs.contents(kPanicFile), "panic: boom\n");
  EXPECT_EQ(f.fs.contents(kLog),
            "earlier line\n"
            R"({"timestamp_ns":0,"level":"fatal","kind":"event","name":"panic","message":"boom","fields":{}})"
            "\n");

  // A second panic replaces the file and adds one more line.
  ASSERT_TRUE(f.state.write("again", 4096).has_value());
  // The same address is written in hexadecimal here and in decimal in the log: 4096 is 0x1000.
  EXPECT_EQ(f.fs.contents(kPanicFile), "panic: again\nreturn_address: 0x1000\n");
  EXPECT_TRUE(f.fs.contents(kLog).ends_with(
      R"("name":"panic","message":"again","fields":{"return_address":4096}})"
      "\n"));
  EXPECT_EQ(f.fs.mode(kPanicFile), kPrivateFileMode) << "the user's alone, as the log is";
}

// A log that ends inside a line (a record another copy, or this run's file
// sink, could not finish): the panic record begins on a line of its own.
TEST(PanicState, TheLogRecordBeginsOnALineOfItsOwnAfterAPiece) {
  PanicFixture f;
  // The piece is kept as it is; the append only puts a line break after it before the new record.
  f.fs.putFile(kLog, "earlier line\n{\"timestamp_ns\":12,\"lev");
  ASSERT_TRUE(f.state.write("boom", std::nullopt).has_value());
  EXPECT_EQ(f.fs.contents(kLog),
            "earlier line\n{\"timestamp_ns\":12,\"lev\n"
            R"({"timestamp_ns":0,"level":"fatal","kind":"event","name":"panic","message":"boom","fields":{}})"
            "\n");
}

TEST(PanicState, WritesNothingWhenDisabledOrTheTextDoesNotFit) {
  PanicState disabled;
  // Writing while disabled counts as success, not as an error.
  EXPECT_TRUE(disabled.write("boom", std::nullopt).has_value());

  PanicFixture f;
  f.fs.putFile(kPanicFile, "old");
  // 2000 characters cannot fit the 1024 bytes of panic text. That fails before the folder is
  // opened, so the old file survives and no log is made.
  auto status = f.state.write(std::string(2000, 'x'), std::nullopt);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
  EXPECT_EQ(f.fs.contents(kPanicFile), "old");
  EXPECT_FALSE(f.fs.exists(kLog));
}

TEST(PanicState, PanicFileFailureStopsBeforeTheLogLine) {
  PanicFixture f;
  // The prefix ends in a dot, so it does not match the panic file itself but a neighbouring name
  // used while the file is being written.
  f.fs.failAtPrefix(std::string(kPanicFile) + ".", Error::AccessDenied);
  auto status = f.state.write("boom", std::nullopt);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::AccessDenied);
  // The folder is made before the panic file is tried, so it exists even though both files are
  // absent.
  EXPECT_TRUE(f.fs.isDirectory(kDir));
  EXPECT_FALSE(f.fs.exists(kLog));
}

TEST(PanicState, EnableRejectsPathsThatDoNotFit) {
  test::MemoryFileSystem fs;
  PanicState state;
  EXPECT_EQ(state.enable(fs, std::string(kPanicDirectoryBytes + 1, 'd'), kLog, kPanicFile).error(),
            Error::NoSpaceLeft);
  // Here only the last path is too long. The directory would fit, yet it stays empty below,
  // because nothing is copied until all lengths have passed.
  EXPECT_EQ(state.enable(fs, kDir, kLog, std::string(kPanicPathBytes + 1, 'p')).error(), Error::NoSpaceLeft);
  EXPECT_EQ(state.enabled, 0);
  EXPECT_TRUE(state.log_directory.empty());
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// expectation.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PanicDeathTest, FailedCheckLeavesBothFilesAndAborts) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/teskar-panic-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  const std::filesystem::path root = mkdtemp(pattern.data());
  // This folder does not exist yet; the child has to make it while it writes the panic file.
  const std::string dir = (root / "logs").string();
  const std::string log = dir + "/teskar.jsonl";
  const std::string panicFile = dir + "/last-panic.txt";
  EXPECT_DEATH(
      {
        installPanicHandlers();
        (void)panicState().enable(posixFileSystem(), dir, log, panicFile);
        checkIndex(3, 2);
      },
      "panic: index out of bounds");
  // The address differs between builds and runs, so only the text before it is compared.
  EXPECT_TRUE(readFile(panicFile).starts_with("panic: index out of bounds\nreturn_address: 0x"));
  const std::string line = readFile(log);
  EXPECT_TRUE(line.starts_with(
      R"({"timestamp_ns":0,"level":"fatal","kind":"event","name":"panic","message":"index out of bounds",)"
      R"("fields":{"return_address":)"))
      << line;
  EXPECT_TRUE(line.ends_with("}}\n"));
  std::filesystem::remove_all(root);
}


// Every operation panics: the capture's own file writes fail that way.
class PanickingFileSystem final : public FileSystem {
 public:
  // A function with a result may end without a return statement here because boom is marked
  // noreturn.
  Status makePath(std::string_view, std::uint32_t) override { boom(); }
  Result<FileHandle> open(std::string_view, OpenMode, std::uint32_t) override { boom(); }
  Result<std::uint64_t> size(FileHandle) override { boom(); }
  Result<std::size_t> readAt(FileHandle, std::span<char>, std::uint64_t) override { boom(); }
  Result<std::size_t> writeAt(FileHandle, std::string_view, std::uint64_t) override { boom(); }
  Result<std::size_t> append(FileHandle, std::string_view) override { boom(); }
  Result<bool> tryLock(FileHandle) override { boom(); }
  Status truncate(FileHandle, std::uint64_t) override { boom(); }
  void close(FileHandle) override { boom(); }
  Result<FileStat> stat(std::string_view) override { boom(); }
  Result<FileStat> statOpen(FileHandle) override { boom(); }
  Status makeUsersAlone(std::string_view) override { boom(); }
  Status remove(std::string_view) override { boom(); }
  Status rename(std::string_view, std::string_view) override { boom(); }
  Status listDirectory(std::string_view, void*, DirectoryVisitor) override { boom(); }
  __int128 wallClockNs() override { boom(); }
  std::uint64_t monotonicClockNs() override { boom(); }
  bool sleepFor(std::uint64_t, const std::atomic<std::uint8_t>*) override { boom(); }

 private:
  [[noreturn]] static void boom() { capturePanic("file system broke", std::nullopt); }
};

// The failed check prints its message and starts writing files; the first file operation panics,
// prints its own message and finds gPanicking already set, so it aborts without trying the files
// again. The pattern lets line breaks through because a stack trace stands between the two
// messages.
TEST(PanicDeathTest, APanicWhileCapturingStillShowsTheFirstMessage) {
  EXPECT_DEATH(
      {
        static PanickingFileSystem fs;
        installPanicHandlers();
        (void)panicState().enable(fs, kDir, kLog, kPanicFile);
        checkIndex(3, 2);
      },
      "panic: index out of bounds(.|\n)*panic: file system broke");
}

// Recurses until the thread's stack is gone; the frame is used after the
// call so the recursion cannot become a loop.
volatile int gRecursionLimit = 1 << 30;

// Each call takes more than 4096 bytes, so a stack of 8 MiB is gone after about 2000 calls, long
// before the limit of 2^30 is reached.
int exhaustStack(int depth) {
  // volatile keeps the compiler from dropping the array, which would make the frames far smaller.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth > gRecursionLimit) return 0;
  return exhaustStack(depth + 1) + frame[0];
}

TEST(PanicDeathTest, StackOverflowOnAnotherThreadIsCaptured) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/teskar-panic-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern.data());
  const std::string dir = (root / "logs").string();
  const std::string panicFile = dir + "/last-panic.txt";
  EXPECT_DEATH(
      {
        installPanicHandlers();
        (void)panicState().enable(posixFileSystem(), dir, dir + "/teskar.jsonl", panicFile);
        std::thread worker([] {
          // The stack set by installPanicHandlers belongs to the thread that called it. Without
          // this object the handler would have no room to run on the worker, and the process would
          // die without a panic message.
          const ThreadSignalStack signal_stack;
          (void)exhaustStack(0);
        });
        worker.join();
      },
      "panic: segmentation fault");
  // Only the message line is compared, since the address line is absent on platforms where
  // faultingInstruction returns nothing.
  EXPECT_TRUE(readFile(panicFile).starts_with("panic: segmentation fault\n")) << readFile(panicFile);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace teskar
