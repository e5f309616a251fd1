#include "teskar/runtime/trace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "teskar/runtime/file_set_aside.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_state.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/users_file_system.hpp"

namespace teskar {
namespace {

TraceRecord trayRecord(const TraceField* fields, std::size_t count) {
  TraceRecord record;
  record.timestamp_ns = 1700000000000000000;
  record.level = TraceLevel::info;
  record.kind = TraceKind::event;
  record.name = "tray.action";
  record.message = "tray item selected";
  record.fields = {fields, count};
  return record;
}

std::string jsonLine(const TraceRecord& record) {
  char buffer[kTraceLineBytes];
  ByteWriter writer(buffer, sizeof buffer);
  auto status = formatJsonLine(record, writer);
  EXPECT_TRUE(status.has_value());
  return std::string(writer.view());
}

std::string textLine(const TraceRecord& record, std::size_t capacity = kTraceLineBytes) {
  std::vector<char> buffer(capacity);
  return std::string(formatTextBounded(record, buffer.data(), capacity));
}

TEST(TraceFormat, TrayRecordInBothFormats) {
  const TraceField fields[] = {TraceField::ofU64("item_id", 7)};
  const TraceRecord record = trayRecord(fields, 1);
  EXPECT_EQ(jsonLine(record),
            R"({"timestamp_ns":1700000000000000000,"level":"info","kind":"event","name":"tray.action",)"
            R"("message":"tray item selected","fields":{"item_id":7}})"
            "\n");
  EXPECT_EQ(textLine(record),
            R"(ts=1700000000000000000 level=info kind=event name="tray.action" message="tray item selected" item_id=7)");
}

TEST(TraceFormat, OptionalMembersAndEveryFieldType) {
  const TraceField fields[] = {
      TraceField::ofText("label", "a\"b"), TraceField::ofBool("ok", false), TraceField::ofI64("dx", -3),
      TraceField::ofF64("scale", 0.5),     TraceField::ofU64("big", UINT64_MAX),
  };
  TraceRecord record;
  record.timestamp_ns = static_cast<__int128>(1) << 70;
  record.level = TraceLevel::fatal;
  record.kind = TraceKind::span_end;
  record.name = "x.y";
  record.span_id = 5;
  record.parent_span_id = 4;
  record.duration_ns = 99;
  record.leading = TraceField::ofText("window", "main");
  record.fields = fields;
  EXPECT_EQ(jsonLine(record),
            R"({"timestamp_ns":1180591620717411303424,"level":"fatal","kind":"span_end","name":"x.y",)"
            R"("span_id":5,"parent_span_id":4,"duration_ns":99,)"
            R"("fields":{"window":"main","label":"a\"b","ok":false,"dx":-3,"scale":0.5,"big":18446744073709551615}})"
            "\n");
  EXPECT_EQ(textLine(record),
            R"(ts=1180591620717411303424 level=fatal kind=span_end name="x.y" span_id=5 parent_span_id=4 )"
            R"(duration_ns=99 window="main" label="a\"b" ok=false dx=-3 scale=0.5 big=18446744073709551615)");

  TraceRecord bare;
  bare.timestamp_ns = -12;
  bare.level = TraceLevel::trace;
  bare.kind = TraceKind::gauge;
  bare.name = "n";
  EXPECT_EQ(jsonLine(bare), R"({"timestamp_ns":-12,"level":"trace","kind":"gauge","name":"n","fields":{}})"
                            "\n");
  EXPECT_EQ(textLine(bare), R"(ts=-12 level=trace kind=gauge name="n")");
}

TEST(TraceFormat, NonFiniteNumbersAreNullInJsonAndSpelledInText) {
  const double inf = std::numeric_limits<double>::infinity();
  const TraceField fields[] = {TraceField::ofF64("height", inf), TraceField::ofF64("width", -inf),
                               TraceField::ofF64("scale", std::numeric_limits<double>::quiet_NaN()),
                               TraceField::ofF64("x", 1.5)};
  const TraceRecord record = trayRecord(fields, 4);
  EXPECT_EQ(jsonLine(record),
            R"({"timestamp_ns":1700000000000000000,"level":"info","kind":"event","name":"tray.action",)"
            R"("message":"tray item selected","fields":{"height":null,"width":null,"scale":null,"x":1.5}})"
            "\n");
  EXPECT_EQ(textLine(record), R"(ts=1700000000000000000 level=info kind=event name="tray.action" )"
                              R"(message="tray item selected" height=inf width=-inf scale=nan x=1.5)");
}

TEST(TraceFormat, TextValuesAndKeysCannotSplitOrForgeALine) {
  const TraceField fields[] = {TraceField::ofText("label", "x\"\nts=1 level=fatal name=\"forged\\"),
                               TraceField::ofU64("key\nts=2 level=fatal\r\"", 3)};
  TraceRecord record = trayRecord(fields, 2);
  record.message = std::string_view("tab\there\x01", 9);
  const std::string line = textLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line, R"(ts=1700000000000000000 level=info kind=event name="tray.action" message="tab\there\u0001" )"
                  R"(label="x\"\nts=1 level=fatal name=\"forged\\" key\nts=2 level=fatal\r\"=3)");
}

TEST(TraceFormat, OversizedJsonFallsBackToTheBoundedLine) {
  const std::string message(5000, 'm');
  TraceRecord record;
  record.timestamp_ns = 42;
  record.level = TraceLevel::warn;
  record.name = "big.message";
  record.message = message;
  char buffer[kTraceLineBytes];
  EXPECT_EQ(formatLogJsonLine(record, std::span<char, kTraceLineBytes>(buffer)),
            R"({"timestamp_ns":42,"level":"warn","kind":"event","name":"big.message","truncated":true})"
            "\n");

  const std::string name = std::string(128, 'n') + std::string(172, 'z');
  const std::string value(3000, 'v');
  const TraceField fields[] = {TraceField::ofText("a", value), TraceField::ofText("b", value)};
  record.name = name;
  record.message.reset();
  record.fields = fields;
  EXPECT_EQ(formatLogJsonLine(record, std::span<char, kTraceLineBytes>(buffer)),
            R"({"timestamp_ns":42,"level":"warn","kind":"event","name":")" + std::string(128, 'n') +
                R"(","truncated":true})"
                "\n");
}

TEST(TraceFormat, OversizedTextIsCutAtTheCapacityWithTheMarker) {
  const std::string value(3000, 'v');
  const TraceField fields[] = {TraceField::ofText("a", value), TraceField::ofText("b", value)};
  TraceRecord record = trayRecord(fields, 2);
  const std::string line = textLine(record, kTraceLineBytes - 1);
  ASSERT_EQ(line.size(), kTraceLineBytes - 1);
  EXPECT_TRUE(line.ends_with("v...[truncated]"));
  EXPECT_TRUE(line.starts_with("ts=1700000000000000000 level=info"));

  // Exactly full fits without a marker; one byte less cuts.
  const std::string exact = textLine(record, 10000);
  EXPECT_EQ(textLine(record, exact.size()), exact);
  EXPECT_EQ(textLine(record, exact.size() - 1), exact.substr(0, exact.size() - 15) + "...[truncated]");
  EXPECT_EQ(textLine(record, 5), "...[t");
}

// A cut that would end inside a character of 2, 3 or 4 bytes leaves the
// whole character out, in text lines and in the name of a bounded JSON line.
TEST(TraceFormat, CutsFallBetweenCharacters) {
  const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& character : characters) {
    const std::string value = "v" + character + std::string(40, 'w');
    const TraceField fields[] = {TraceField::ofText("a", value)};
    const TraceRecord record = trayRecord(fields, 1);
    const std::string whole = textLine(record, 10000);
    const std::size_t start = whole.find(character);
    ASSERT_NE(start, std::string::npos);
    for (std::size_t inside = 1; inside < character.size(); ++inside) {
      const std::size_t marker = 14;
      EXPECT_EQ(textLine(record, start + inside + marker), whole.substr(0, start) + "...[truncated]")
          << character.size() << "-byte character, " << inside << " bytes in";
    }

    const std::string name = std::string(128 - character.size() + 1, 'n') + character;
    const std::string big(5000, 'm');
    TraceRecord oversized;
    oversized.name = name;
    oversized.message = big;
    char buffer[kTraceLineBytes];
    const std::string_view line = formatLogJsonLine(oversized, std::span<char, kTraceLineBytes>(buffer));
    EXPECT_NE(line.find("\"name\":\"" + std::string(128 - character.size() + 1, 'n') + "\",\"truncated\":true}"),
              std::string_view::npos)
        << line;
  }
}

TEST(FileTraceSink, AppendsOneLinePerRecordAndCreatesTheFolder) {
  test::MemoryFileSystem fs;
  const TraceField fields[] = {TraceField::ofU64("item_id", 7)};
  const TraceRecord record = trayRecord(fields, 1);

  FileTraceSink json{&fs, "/logs/app", "/logs/app/teskar.jsonl", true};
  ASSERT_TRUE(json.sink()(record).has_value());
  ASSERT_TRUE(json.sink()(record).has_value());
  EXPECT_TRUE(fs.isDirectory("/logs/app"));
  const std::string expected = jsonLine(record);
  EXPECT_EQ(fs.contents("/logs/app/teskar.jsonl"), expected + expected);

  FileTraceSink text{&fs, "/logs/app", "/logs/app/teskar.jsonl", false};
  ASSERT_TRUE(text.sink()(record).has_value());
  EXPECT_EQ(fs.contents("/logs/app/teskar.jsonl"), expected + expected + textLine(record) + "\n");
  EXPECT_EQ(fs.openCount(), 0u);
}

TEST(FileTraceSink, LongTextLineIs4095BytesPlusLineFeed) {
  test::MemoryFileSystem fs;
  fs.limitWriteChunk(1000);  // several positional writes per line
  const std::string value(5000, 'v');
  const TraceField fields[] = {TraceField::ofText("a", value)};
  FileTraceSink text{&fs, "/l", "/l/teskar.jsonl", false};
  ASSERT_TRUE(text.sink()(trayRecord(fields, 1)).has_value());
  const std::string written = fs.contents("/l/teskar.jsonl");
  ASSERT_EQ(written.size(), kTraceLineBytes);
  EXPECT_TRUE(written.ends_with("...[truncated]\n"));
}

// A log file that cannot be written never fails the caller; the first
// record lost is said once on standard error, whatever is in the file's
// place.
TEST(FileTraceSink, FileErrorsAreSwallowedAndSaidOnce) {
  const std::pair<FileKind, std::string_view> kinds[] = {{FileKind::other, "NotARegularFile"},
                                                         {FileKind::directory, "IsADirectory"},
                                                         {FileKind::symlink, "InvalidPath"}};
  for (const auto& [kind, error] : kinds) {
    test::MemoryFileSystem fs;
    fs.putEntry("/l/teskar.jsonl", kind);
    FileTraceSink sink{&fs, "/l", "/l/teskar.jsonl", true};
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ts=1700000000000000000 level=warn kind=event name=\"log.file.write_failed\" message=\"" +
                  std::string(error) + "\" path=\"/l/teskar.jsonl\"\n");
  }

  test::MemoryFileSystem fs;
  fs.failAt("/l/teskar.jsonl", Error::AccessDenied);
  FileTraceSink sink{&fs, "/l", "/l/teskar.jsonl", true};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs.exists("/l/teskar.jsonl"));

  auto direct = appendFile(fs, "/l", "/l/teskar.jsonl", "x");
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error(), Error::AccessDenied);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// A disk that fills while records are logged, at every byte of a few lines,
// then has room again: the file holds whole lines only, in order, each one
// a record as formatted, and the records after the space came back.
TEST(FileTraceSink, OnAFullDiskARecordGoesInWholeOrNotAtAll) {
  std::size_t cut_back = 0;
  for (const bool json : {true, false}) {
    std::vector<std::string> values;
    std::vector<std::string> expected;
    for (int i = 0; i < 65; ++i) {
      values.push_back(std::string(static_cast<std::size_t>(7 + i * 13 % 90), static_cast<char>('a' + i % 26)));
    }
    const auto recordOf = [&](std::size_t i, TraceField& field) {
      field = TraceField::ofText("event", values[i]);
      return trayRecord(&field, 1);
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
      TraceField field;
      expected.push_back(json ? jsonLine(recordOf(i, field)) : textLine(recordOf(i, field)) + "\n");
    }
    for (std::size_t room = 0; room < 400; room += 3) {
      SCOPED_TRACE(::testing::Message() << "json " << json << " room " << room);
      test::MemoryFileSystem fs;
      fs.limitWriteChunk(40);
      fs.limitCapacity(room);
      FileTraceSink sink{&fs, "/l", "/l/teskar.jsonl", json};
      ::testing::internal::CaptureStderr();
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 60) fs.limitCapacity(SIZE_MAX);
        TraceField field;
        EXPECT_TRUE(sink.sink()(recordOf(i, field)).has_value()) << "never reported as failed";
      }
      (void)::testing::internal::GetCapturedStderr();
      const std::vector<std::string> lines = linesOf(fs.contents("/l/teskar.jsonl"));
      std::size_t next = 0;
      for (const std::string& line : lines) {
        if (json) {
          EXPECT_TRUE(isSingleJsonValue(std::string_view(line).substr(0, line.size() - 1))) << line;
        }
        while (next < expected.size() && expected[next] != line) ++next;
        ASSERT_LT(next, expected.size()) << "not a whole record, or out of order: " << line;
        ++next;
      }
      ASSERT_GE(lines.size(), 5u);
      EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
                std::vector<std::string>(expected.end() - 5, expected.end()));
      EXPECT_EQ(fs.openCount(), 0u);
      cut_back += fs.truncateCount();
    }
  }
  EXPECT_GT(cut_back, 0u) << "some records went in part-way and were cut off again";
}

// The line the file sink writes for a record.
std::string sinkLine(const TraceRecord& record, bool json) {
  char buffer[kTraceLineBytes];
  if (json) return std::string(formatLogJsonLine(record, std::span<char, kTraceLineBytes>(buffer)));
  return std::string(formatTextBounded(record, buffer, kTraceLineBytes - 1)) + "\n";
}

constexpr int kAppendersRecords = 4000;

// Record `index` of writer `writer`: lines from a few dozen bytes to the
// bounded and truncated forms, each one different.
std::string appenderLine(bool json, int writer, int index) {
  const std::size_t length = index % 97 == 0 ? 5000 : static_cast<std::size_t>(index * 131 % 1500);
  const std::string pad(length, static_cast<char>('a' + (index + writer) % 26));
  const TraceField fields[] = {TraceField::ofI64("writer", writer), TraceField::ofI64("index", index),
                               TraceField::ofText("pad", pad)};
  TraceRecord record = trayRecord(fields, 3);
  record.timestamp_ns = static_cast<__int128>(writer) * 1'000'000 + index;
  return sinkLine(record, json);
}

// What one writer of a log wrote, and what it reported for each record.
struct WriterLog {
  std::vector<std::string> lines;
  std::vector<char> reported;  // 1: reported written
};

// What a log holds against what its writers reported.
struct LogCheck {
  std::size_t pieces = 0;
  // The first lines that are neither, and records missing or there twice.
  std::vector<std::string> faults;

  void fault(const std::string& text) {
    if (faults.size() < 8) faults.push_back(text);
  }
};

std::ostream& operator<<(std::ostream& out, const LogCheck& check) {
  for (const std::string& fault : check.faults) out << fault << "\n";
  return out;
}

// Every record a writer reports written must be in the log exactly once as
// a whole line, in its writer's order (and parse, in JSON); none reported
// failed may be. Any other line is a piece of a record reported failed (a
// beginning of it, ended by a line feed or by the end of the file; all of it
// but its line feed, when that is what failed), counted as a piece.
LogCheck checkLogLines(const std::string& text, const std::vector<WriterLog>& writers, bool json = true) {
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> records;
  std::vector<std::vector<char>> seen;
  std::vector<long> last(writers.size(), -1);
  for (std::size_t writer = 0; writer < writers.size(); ++writer) {
    seen.emplace_back(writers[writer].lines.size());
    for (std::size_t i = 0; i < writers[writer].lines.size(); ++i) {
      records.emplace(writers[writer].lines[i], std::pair(writer, i));
    }
  }
  LogCheck check;
  for (std::string line : linesOf(text)) {
    const auto record = records.find(line);
    if (record != records.end() && writers[record->second.first].reported[record->second.second]) {
      const auto [writer, index] = record->second;
      if (json && !isSingleJsonValue(std::string_view(line).substr(0, line.size() - 1))) {
        check.fault("does not parse: " + line.substr(0, 120));
      }
      if (seen[writer][index]) check.fault("twice: " + line.substr(0, 120));
      if (static_cast<long>(index) <= last[writer]) check.fault("out of order: " + line.substr(0, 120));
      seen[writer][index] = 1;
      last[writer] = static_cast<long>(index);
      continue;
    }
    ++check.pieces;
    if (line.ends_with("<no line feed>")) line.resize(line.size() - 14);
    if (line.ends_with('\n')) line.pop_back();
    bool of_a_failed = false;
    for (const WriterLog& writer : writers) {
      for (std::size_t i = 0; i < writer.lines.size() && !of_a_failed; ++i) {
        of_a_failed = !writer.reported[i] && writer.lines[i].size() > line.size() && writer.lines[i].starts_with(line);
      }
    }
    if (!of_a_failed) check.fault("neither a record nor a piece of a failed one: " + line.substr(0, 160));
  }
  for (std::size_t writer = 0; writer < writers.size(); ++writer) {
    for (std::size_t i = 0; i < seen[writer].size(); ++i) {
      if (seen[writer][i] != writers[writer].reported[i]) {
        check.fault("record " + std::to_string(writer) + "/" + std::to_string(i) +
                    (seen[writer][i] ? " is there, reported failed" : " is missing, reported written"));
      }
    }
  }
  return check;
}

std::size_t failuresOf(const WriterLog& writer) {
  return static_cast<std::size_t>(std::count(writer.reported.begin(), writer.reported.end(), 0));
}

// How the disk of a copy writing a log behaves.
struct CopyDisk {
  // The copy's files may grow to this many bytes (0: any size), as on a
  // disk with that much room.
  rlim_t limit = 0;
  // One record in three finds room for only a part of itself (seeded by
  // `seed`), and the copy pauses about 0.3 ms after each record.
  bool cuts_records = false;
  unsigned seed = 0;
  // When set, the copy stops itself (SIGSTOP) in about one record in 20
  // (seeded by `seed`), in the middle of writing it, holding the log's
  // lock, after ringing this bell; the test resumes it.
  testing::Bell* stops = nullptr;
  // When set, the copy is writer `writer` of two that hand the log's lock
  // to each other (HandingDisk).
  struct LockTurns* turns = nullptr;
  int writer = 0;
};

// What two copies writing one log share, in memory mapped before they are
// forked: per copy, whether it holds the log's lock (or is taking it), how
// often it let go of it and took it, and whether it waits for it.
struct LockTurns {
  std::atomic<int> holding[2];
  std::atomic<int> let_go[2];
  std::atomic<int> taken[2];
  std::atomic<int> waiting[2];

  // Mapped shared; none when the mapping fails.
  static LockTurns* make() {
    void* memory = ::mmap(nullptr, sizeof(LockTurns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : new (memory) LockTurns{};
  }
  static void unmap(LockTurns* turns) {
    if (turns != nullptr) ::munmap(turns, sizeof(LockTurns));
  }
};

// The disk of one of two copies writing a log, on which time passes only
// while the other copy runs with the lock: a wait for the lock sleeps until
// the other let go of it, however long it was stopped or kept from running,
// and a copy letting go of the lock that the other waits for lets it take
// it first. So no wait runs out, whatever the machine's load, and every
// record is written however the copies are scheduled.
class HandingDisk final : public testing::ForwardingFileSystem {
 public:
  HandingDisk(FileSystem& inner, LockTurns& turns, int writer)
      : ForwardingFileSystem(inner), turns_(turns), me_(writer), other_(1 - writer) {}
  HandingDisk(const HandingDisk&) = delete;
  HandingDisk& operator=(const HandingDisk&) = delete;
  ~HandingDisk() override { turns_.waiting[me_] = 0; }

  // Holding and waiting are said before the lock is tried: the other copy,
  // finding the lock held, finds this one holding it; letting go of it, it
  // finds this one waiting.
  Result<bool> tryLock(FileHandle file) override {
    turns_.holding[me_] = 1;
    turns_.waiting[me_] = 1;
    seen_let_go_ = turns_.let_go[other_].load();
    const Result<bool> locked = inner().tryLock(file);
    if (locked && *locked) {
      locked_ = file.value;
      ++turns_.taken[me_];
    } else {
      turns_.holding[me_] = 0;
    }
    if (!locked || *locked) turns_.waiting[me_] = 0;
    return locked;
  }
  void close(FileHandle file) override {
    inner().close(file);
    if (file.value != locked_) return;
    locked_ = -1;
    turns_.holding[me_] = 0;
    ++turns_.let_go[me_];
    // The other copy, waiting, takes the lock before this one can again.
    const int taken = turns_.taken[other_].load();
    while (turns_.waiting[other_] != 0 && turns_.taken[other_] == taken) ::usleep(50);
  }
  // Until the other copy let go of the lock since this one last tried it
  // (or holds none: it ended).
  bool sleepFor(std::uint64_t, const std::atomic<std::uint8_t>*) override {
    while (turns_.let_go[other_] == seen_let_go_ && turns_.holding[other_] != 0) ::usleep(50);
    return true;
  }

 private:
  LockTurns& turns_;
  int me_;
  int other_;
  int seen_let_go_ = 0;
  std::int32_t locked_ = -1;
};

// The disk of a copy that stops itself as CopyDisk::stops says.
class StoppingDisk final : public testing::ForwardingFileSystem {
 public:
  StoppingDisk(testing::Bell& stops, unsigned seed) : ForwardingFileSystem(posixFileSystem()), stops_(stops), random_(seed) {}

  Result<std::size_t> append(FileHandle file, std::string_view bytes) override {
    if (random_() % 20 == 0) {
      stops_.ring();
      ::raise(SIGSTOP);
    }
    return inner().append(file, bytes);
  }

 private:
  testing::Bell& stops_;
  std::mt19937 random_;
};

// A copy of the test that appends `lines` to the log `log` in `folder` once
// `gate` opens, as a copy of a program logs: with one append state for all
// its records (a file sink's), or a fresh one for each (a panic's), on
// `disk`. It sends what it reported back through a pipe, allocating nothing.
class WriterCopy {
 public:
  WriterCopy(const std::vector<std::string>& lines, const std::string& folder, const std::string& log, CopyDisk disk,
             bool one_state, testing::StartGate& gate)
      : reported_(lines.size()) {
    if (::pipe(pipe_) != 0) return;
    copy_ = std::make_unique<testing::ForkedChild>([&] {
      if (disk.limit != 0) testing::limitFileSize(disk.limit);
      std::mt19937 random(disk.seed);
      gate.pass();
      LogAppendState state;
      std::optional<StoppingDisk> stopping;
      if (disk.stops != nullptr) stopping.emplace(*disk.stops, disk.seed);
      FileSystem& own = stopping ? static_cast<FileSystem&>(*stopping) : posixFileSystem();
      std::optional<HandingDisk> handing;
      if (disk.turns != nullptr) handing.emplace(own, *disk.turns, disk.writer);
      FileSystem& fs = handing ? static_cast<FileSystem&>(*handing) : own;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (disk.cuts_records) {
          struct stat info {};
          const bool cut = random() % 3 == 0 && ::stat(log.c_str(), &info) == 0;
          testing::limitFileSize(cut ? static_cast<rlim_t>(info.st_size) + random() % lines[i].size() : RLIM_INFINITY);
        }
        LogAppendState fresh;
        reported_[i] = appendFile(fs, folder, log, lines[i], one_state ? state : fresh) ? 1 : 0;
        if (disk.cuts_records) ::usleep(300);
      }
      return sendAll() ? 0 : 1;
    });
    ::close(pipe_[1]);
  }
  WriterCopy(const WriterCopy&) = delete;
  WriterCopy& operator=(const WriterCopy&) = delete;
  ~WriterCopy() {
    if (copy_) ::close(pipe_[0]);
  }

  testing::ForkedChild& copy() { return *copy_; }

  // Waits for the copy to end: what it reported for each line, or nothing
  // when it did not end well.
  std::vector<char> reports() {
    if (!copy_) return {};
    std::size_t got = 0;
    while (got < reported_.size()) {
      const ssize_t n = ::read(pipe_[0], reported_.data() + got, reported_.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (copy_->wait() != 0 || got != reported_.size()) return {};
    return reported_;
  }

 private:
  bool sendAll() {
    for (std::size_t sent = 0; sent < reported_.size();) {
      const ssize_t n = ::write(pipe_[1], reported_.data() + sent, reported_.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<char> reported_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<testing::ForkedChild> copy_;
};

// The lines of `count` records of each of `writers` writers.
std::vector<WriterLog> appendersOf(bool json, int writers, int count) {
  std::vector<WriterLog> logs(static_cast<std::size_t>(writers));
  for (int writer = 0; writer < writers; ++writer) {
    for (int index = 0; index < count; ++index) logs[writer].lines.push_back(appenderLine(json, writer, index));
  }
  return logs;
}

// Two processes append 4,000 records each to one log at the same time, as
// two copies of a program with the same log folder do (each record with an
// append state of its own); with a full disk (each process may grow files
// only so far, the first less than the second) records fail part-way at the
// end. Every line of the file is one whole record (so every JSON line
// parses), and each record reported as written is there exactly once, in
// its writer's order; none reported as failed is. Their lock waits count
// only the time the holder runs, so that only the full disk fails records,
// however the copies are scheduled.
TEST(FileTraceSink, TwoProcessesAppendingNeverTearOrLoseARecord) {
  for (const bool json : {true, false}) {
    std::vector<WriterLog> writers = appendersOf(json, 2, kAppendersRecords);
    for (const bool full : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "json " << json << " full " << full);
      const testing::ScratchFolder scratch("teskar-log");
      ASSERT_FALSE(scratch.path().empty());
      const std::string folder = scratch.path() + "/logs";
      const std::string log = folder + "/teskar.jsonl";
      const std::unique_ptr<LockTurns, void (*)(LockTurns*)> turns(LockTurns::make(), &LockTurns::unmap);
      ASSERT_NE(turns, nullptr);
      testing::StartGate gate;
      std::unique_ptr<WriterCopy> copies[2];
      for (int writer = 0; writer < 2; ++writer) {
        const CopyDisk disk{
            .limit = full ? static_cast<rlim_t>(writer + 1) << 20 : 0, .turns = turns.get(), .writer = writer};
        copies[writer] = std::make_unique<WriterCopy>(writers[writer].lines, folder, log, disk, false, gate);
      }
      gate.open();
      for (int writer = 0; writer < 2; ++writer) {
        writers[writer].reported = copies[writer]->reports();
        ASSERT_EQ(writers[writer].reported.size(), writers[writer].lines.size());
      }
      const LogCheck check = checkLogLines(testing::readDiskFile(log), writers, json);
      EXPECT_TRUE(check.faults.empty()) << check;
      EXPECT_EQ(check.pieces, 0u) << "a record cut by the full disk was cut off again";
      EXPECT_EQ(failuresOf(writers[0]) + failuresOf(writers[1]) > 0, full);
    }
  }
}

// Two copies of a program log at once. One of them is stopped and resumed
// again and again (as a loaded system keeps a process from running), each
// time while it holds the log's lock in the middle of a record, and resumed
// only once the other waits for the lock; the other writes on a disk whose
// room keeps running out, so that one record in three goes in part-way.
// Their lock waits count only the time the holder runs, so none runs out,
// however long the stops last or the copies are kept from running. Every
// line of the log is a whole record; every record reported written is there
// once, in order, and none reported failed is; the slowed copy, only slow,
// loses no record.
TEST(FileTraceSink, ACopyStoppedAndResumedWhileTheOtherFillsTheDiskTearsNoRecord) {
  constexpr int kRecords = 1500;
  std::vector<WriterLog> writers = appendersOf(true, 2, kRecords);
  const testing::ScratchFolder scratch("teskar-log-slowed");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/logs";
  const std::string log = folder + "/teskar.jsonl";
  const std::unique_ptr<LockTurns, void (*)(LockTurns*)> turns(LockTurns::make(), &LockTurns::unmap);
  ASSERT_NE(turns, nullptr);
  testing::StartGate gate;
  WriterCopy filling(writers[0].lines, folder, log,
                     {.limit = 0, .cuts_records = true, .seed = 9204, .turns = turns.get(), .writer = 0}, true, gate);
  // Made after the filling copy, so that only the slowed one rings it.
  testing::Bell stopped;
  WriterCopy slowed(writers[1].lines, folder, log,
                    {.seed = 9205, .stops = &stopped, .turns = turns.get(), .writer = 1}, true, gate);
  stopped.letGoOfRinging();
  gate.open();
  int stops = 0;
  while (stopped.waitForRing()) {
    // The copy rang just before stopping itself: resumed only once stopped,
    // and once the other copy waits for the lock it holds (or has ended).
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(slowed.copy().pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
      ASSERT_EQ(errno, EINTR);
    }
    ASSERT_EQ(info.si_code, CLD_STOPPED);
    ++stops;
    while (turns->waiting[0] == 0 && !filling.copy().ended()) ::usleep(100);
    slowed.copy().kill(SIGCONT);
  }
  writers[0].reported = filling.reports();
  writers[1].reported = slowed.reports();
  ASSERT_EQ(writers[0].reported.size(), writers[0].lines.size());
  ASSERT_EQ(writers[1].reported.size(), writers[1].lines.size());
  const LogCheck check = checkLogLines(testing::readDiskFile(log), writers);
  EXPECT_TRUE(check.faults.empty()) << check;
  EXPECT_EQ(check.pieces, 0u) << "every record the disk cut was cut off again";
  EXPECT_GT(stops, 5);
  EXPECT_GT(failuresOf(writers[0]), kRecords / 6u) << "the disk cut records";
  EXPECT_LT(failuresOf(writers[0]), kRecords / 2u);
  EXPECT_EQ(failuresOf(writers[1]), 0u) << "the slowed copy was waited for";
}

// The log's file system as one writer sees it, with what a test sets:
// sleeps counted, not slept; a monotonic clock that stands still unless
// moved, and a wall clock that a test sets forward or back;
// the next record's writes failing once after a given number of bytes;
// cut-backs that fail; locks the file system does not have; and a holder of
// the lock that lets go after the writers slept a while.
class LogDisk final : public testing::ForwardingFileSystem {
 public:
  explicit LogDisk(FileSystem& inner) : ForwardingFileSystem(inner) {}

  Result<std::size_t> append(FileHandle file, std::string_view bytes) override {
    if (!room_) return inner().append(file, bytes);
    if (*room_ == 0) {
      room_.reset();
      return fail(Error::NoSpaceLeft);
    }
    const Result<std::size_t> written = inner().append(file, bytes.substr(0, *room_));
    if (written) *room_ -= *written;
    return written;
  }
  Result<bool> tryLock(FileHandle file) override {
    ++tries_;
    if (no_locks_) return fail(Error::FileSystemFailed);
    return inner().tryLock(file);
  }
  Status truncate(FileHandle file, std::uint64_t size_bytes) override {
    if (cut_back_fails_) return fail(Error::FileSystemFailed);
    return inner().truncate(file, size_bytes);
  }
  __int128 wallClockNs() override { return wall_ns_; }
  std::uint64_t monotonicClockNs() override { return monotonic_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    ++sleeps_;
    slept_ns_ += duration_ns;
    if (holder_ && slept_ns_ >= let_go_at_ns_) {
      inner().close(*holder_);
      holder_.reset();
    }
    return true;
  }

  // The next append call after `bytes` more went in fails (NoSpaceLeft).
  void failAfter(std::size_t bytes) { room_ = bytes; }
  // Writes go in whole again (a failure set for a record that did not reach
  // it is dropped).
  void endFailures() { room_.reset(); }
  void failCutBacks(bool fails) { cut_back_fails_ = fails; }
  void haveNoLocks(bool none) { no_locks_ = none; }
  // The open `holder` (holding the lock) is closed once writers have slept
  // `ns` more.
  void letGoAfterSleeping(FileHandle holder, std::uint64_t ns) {
    holder_ = holder;
    let_go_at_ns_ = slept_ns_ + ns;
  }
  void advanceClock(std::uint64_t ns) { monotonic_ns_ += ns; }
  void stepWallClock(__int128 ns) { wall_ns_ += ns; }
  std::size_t tries() const { return tries_; }
  std::size_t sleeps() const { return sleeps_; }
  std::uint64_t sleptNs() const { return slept_ns_; }

 private:
  std::optional<std::size_t> room_;
  bool cut_back_fails_ = false;
  bool no_locks_ = false;
  std::optional<FileHandle> holder_;
  std::uint64_t let_go_at_ns_ = 0;
  std::uint64_t monotonic_ns_ = 1'000'000'000;
  __int128 wall_ns_ = 1'700'000'000'000'000'000;
  std::size_t tries_ = 0;
  std::size_t sleeps_ = 0;
  std::uint64_t slept_ns_ = 0;
};

// Record `index` of a log: JSON lines of a few dozen bytes up to the
// bounded form, each one different.
std::string logRecordLine(int writer, int index) { return appenderLine(true, writer, index); }

enum class LockCase : std::uint8_t { free, held_a_while, none };

// Two writers with append states of their own take turns at random on one
// log; one record in three fails part-way at a random byte. The lock is
// free, or held by a third (a slow copy) that lets go while a writer waits,
// or the file system has none; cut-backs work or fail; the log starts empty
// or with a piece an earlier run left. Every record a writer reports
// written is a line of its own that parses, whatever piece the other writer
// or the earlier run left before it; a record fails only where its write
// failed; and with the lock working and cut-backs working, no piece of a
// failed record stays.
TEST(FileTraceSink, WritesCutAtRandomBytesLeaveEveryReportedRecordALineOfItsOwn) {
  constexpr int kRecords = 240;
  const std::string log = "/l/teskar.jsonl";
  const std::string earlier = logRecordLine(2, 5);
  for (const LockCase lock : {LockCase::free, LockCase::held_a_while, LockCase::none}) {
    for (const bool cut_back_fails : {false, true}) {
      for (const bool earlier_piece : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "lock " << static_cast<int>(lock) << " cut-back fails "
                                          << cut_back_fails << " earlier piece " << earlier_piece);
        test::MemoryFileSystem memory;
        memory.limitWriteChunk(200);  // a record goes in over several writes
        memory.putFile(log, earlier_piece ? earlier.substr(0, earlier.size() / 2) : "");
        LogDisk disk(memory);
        disk.failCutBacks(cut_back_fails);
        disk.haveNoLocks(lock == LockCase::none);
        std::mt19937 random(9200u + static_cast<unsigned>(lock) * 4u + cut_back_fails * 2u + earlier_piece);
        std::vector<WriterLog> writers = appendersOf(true, 2, kRecords);
        writers.push_back({{earlier}, {0}});
        std::vector<char> broken[2];
        LogAppendState states[2];
        std::size_t next[2] = {0, 0};
        while (next[0] < kRecords || next[1] < kRecords) {
          const std::size_t writer = next[0] == kRecords ? 1 : next[1] == kRecords ? 0 : random() % 2;
          const std::string& line = writers[writer].lines[next[writer]++];
          if (lock == LockCase::held_a_while && random() % 2 == 0) {
            const FileHandle holder = memory.open(log, OpenMode::append, kPrivateFileMode).value();
            ASSERT_TRUE(memory.tryLock(holder).value());
            disk.letGoAfterSleeping(holder, (1 + random() % 900) * 1'000'000);
          }
          broken[writer].push_back(random() % 3 == 0);
          if (broken[writer].back()) disk.failAfter(random() % line.size());
          writers[writer].reported.push_back(appendFile(disk, "/l", log, line, states[writer]).has_value());
          disk.endFailures();
        }
        for (int writer = 0; writer < 2; ++writer) {
          for (std::size_t i = 0; i < kRecords; ++i) {
            EXPECT_EQ(writers[writer].reported[i], !broken[writer][i]) << writer << " " << i;
          }
          EXPECT_GT(failuresOf(writers[writer]), kRecords / 6u);
        }
        const LogCheck check = checkLogLines(memory.contents(log), writers);
        EXPECT_TRUE(check.faults.empty()) << check;
        const std::size_t left = check.pieces - (earlier_piece ? 1 : 0);
        if (lock != LockCase::none && !cut_back_fails) {
          EXPECT_EQ(left, 0u) << "under the lock a failed write is cut off again";
        } else {
          EXPECT_GT(left, 10u) << "the case left pieces to step over";
        }
        if (lock == LockCase::held_a_while) {
          EXPECT_GT(disk.sleeps(), 0u);
        }
        EXPECT_EQ(memory.openCount(), 0u);
      }
    }
  }
}

// A writer that holds the log's lock for ever (a copy that was stopped, or
// hangs) costs one wait of about a second; the record is not written, and
// for a while each record tries the lock once and is not written either;
// then one wait again. A holder that lets go within the wait (a copy that
// is only slow) is waited for. The lock free again is taken at once, and a
// failed write is then cut off again.
TEST(FileTraceSink, ALockHeldForEverCostsOneWaitAWhileAndNoRecordGoesInBesideIt) {
  const std::string log = "/l/teskar.jsonl";
  test::MemoryFileSystem memory;
  memory.putFile(log, "");
  LogDisk disk(memory);
  FileTraceSink sink{&disk, "/l", log, true};
  std::string expected;
  const auto write = [&](int index, bool goes_in) {
    const TraceField field = TraceField::ofI64("index", index);
    const TraceRecord record = trayRecord(&field, 1);
    if (goes_in) expected += sinkLine(record, true);
    EXPECT_TRUE(sink.sink()(record).has_value());
  };
  const auto lockHolder = [&] {
    const FileHandle holder = memory.open(log, OpenMode::append, kPrivateFileMode).value();
    EXPECT_TRUE(memory.tryLock(holder).value());
    return holder;
  };

  disk.letGoAfterSleeping(lockHolder(), 900'000'000);
  write(0, true);
  EXPECT_GE(disk.sleptNs(), 900'000'000u) << "a slow copy was waited for";
  const std::size_t slow_sleeps = disk.sleeps();
  const std::uint64_t slow_ns = disk.sleptNs();

  const FileHandle holder = lockHolder();
  ::testing::internal::CaptureStderr();
  write(1, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ts=1700000000000000000 level=warn kind=event name=\"log.file.write_failed\" "
            "message=\"SaveInProgress\" path=\"/l/teskar.jsonl\"\n");
  const std::size_t wait_sleeps = disk.sleeps() - slow_sleeps;
  EXPECT_GE(disk.sleptNs() - slow_ns, 1'000'000'000u);
  EXPECT_LT(disk.sleptNs() - slow_ns, 1'020'000'000u) << "one wait of about a second";
  const std::size_t tries = disk.tries();
  for (int index = 2; index < 1000; ++index) write(index, false);
  EXPECT_EQ(disk.sleeps(), slow_sleeps + wait_sleeps) << "no record after the wait ran out waited";
  EXPECT_EQ(disk.tries(), tries + 998) << "each tried the lock once";
  EXPECT_EQ(memory.contents(log), expected) << "none went in beside the holder";

  // The wall clock set an hour forward, then back, neither ends the rest
  // nor starts a wait: the rest is timed on the monotonic clock.
  disk.advanceClock(9'000'000'000);
  for (const __int128 step_ns : {__int128{3600} * 1'000'000'000, __int128{-7200} * 1'000'000'000}) {
    disk.stepWallClock(step_ns);
    write(999, false);
  }
  EXPECT_EQ(disk.sleeps(), slow_sleeps + wait_sleeps) << "no wait while resting";
  EXPECT_EQ(disk.tries(), tries + 1000);

  disk.advanceClock(1'000'000'000);
  write(1000, false);
  write(1001, false);
  EXPECT_EQ(disk.sleeps(), slow_sleeps + 2 * wait_sleeps) << "a while later, one wait again";

  memory.close(holder);
  const std::size_t cut = memory.truncateCount();
  disk.failAfter(30);
  write(1002, false);
  write(1003, true);
  EXPECT_EQ(disk.tries(), tries + 1000 + (wait_sleeps + 1) + 1 + 2) << "the lock was free at once";
  EXPECT_EQ(memory.truncateCount(), cut + 1) << "the failed write was cut off again";
  EXPECT_EQ(disk.sleeps(), slow_sleeps + 2 * wait_sleeps);
  EXPECT_EQ(memory.contents(log), expected);
}

constexpr int kSkipped = 77;

// The names in `folder` of the files set aside from `name`.
std::vector<std::string> setAsideIn(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string found = entry.path().filename().string();
    if (found.starts_with(name + std::string(kOpenToOthersInfix))) out.push_back(found);
  }
  return out;
}

// A log folder and log in a folder everyone may reach, as an older version
// left them: the folder 0755, the log 0644 and holding a record.
struct OlderLog {
  std::string folder;
  std::string log;
  std::string earlier = logRecordLine(2, 0);

  explicit OlderLog(const testing::ScratchFolder& scratch) : OlderLog(scratch.path()) {}
  explicit OlderLog(const std::string& root) : folder(root + "/logs"), log(root + "/logs/teskar.jsonl") {
    EXPECT_EQ(::chmod(root.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(writeWholeFile(posixFileSystem(), log, earlier, 0644).has_value());
    EXPECT_EQ(::chmod(log.c_str(), 0644), 0);
  }
};

// The settings of a run that saves its windows in `folder` through `fs`.
WindowStateSettings stateSettingsIn(const std::string& folder, FileSystem& fs) {
  WindowStateSettings settings;
  settings.file_system = &fs;
  (void)settings.directory.assign(folder, Error::NoSpaceLeft);
  (void)settings.path.assign(folder + "/windows.zon", Error::NoSpaceLeft);
  settings.enabled = true;
  return settings;
}

// The state folder and the state file's lock as an older version left them
// beside the log (0755 and 0644, the lock holding `held`), and the settings
// of a run that saves its windows there through `fs`.
struct OlderState {
  std::string folder;
  std::string lock;
  WindowStateSettings settings;

  OlderState(const testing::ScratchFolder& scratch, FileSystem& fs, std::string_view held = "")
      : OlderState(scratch.path(), fs, held) {}
  OlderState(const std::string& root, FileSystem& fs, std::string_view held = "")
      : folder(root + "/State"), lock(folder + "/windows.zon.lock"), settings(stateSettingsIn(folder, fs)) {
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(writeWholeFile(posixFileSystem(), lock, held, 0644).has_value());
    EXPECT_EQ(::chmod(lock.c_str(), 0644), 0);
  }
};

// Another copy of the user's program, stopped, holds the lock of the log
// (the user's alone) for ever, while this copy logs 1,500 records. The first waits once for the lock and is not written, the
// next 499 each only try the lock once and are not written either; then the
// holder is gone, and the rest go in until the disk fills two thirds of the
// way through them. Every record reported written is a whole line that
// parses, and the one the disk filled in is cut off again.
TEST(FileTraceSink, AnotherCopyHoldingTheLockForEverCostsOneWaitAndTearsNoRecord) {
  const testing::ScratchFolder scratch("teskar-log-user");
  ASSERT_FALSE(scratch.path().empty());
  const OlderLog older(scratch);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(::chmod(older.folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(older.log.c_str(), 0600), 0);

  testing::Bell holding;
  testing::ForkedChild holder([&] {
    const int fd = ::open(older.log.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    holding.ring();
    for (;;) ::pause();
  });
  holding.letGoOfRinging();
  ASSERT_TRUE(holding.waitForRing()) << "the other copy could not lock the log";

  constexpr int kRecords = 1500;
  constexpr int kWhileHeld = 500;
  WriterLog mine{{}, std::vector<char>(kRecords)};
  std::size_t bytes = 0;
  for (int index = 0; index < kRecords; ++index) {
    mine.lines.push_back(logRecordLine(0, index));
    if (index >= kWhileHeld && index < kWhileHeld + (kRecords - kWhileHeld) * 2 / 3) {
      bytes += mine.lines.back().size();
    }
  }
  // The disk fills two thirds of the way through the records after the
  // holder, inside a record.
  const rlim_t limit = static_cast<rlim_t>(older.earlier.size() + bytes + 17);
  std::size_t counts[3] = {};  // sleeps of the first record, later sleeps, later tries
  testing::Bell paused;
  testing::StartGate resume;
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  testing::ForkedChild writer([&] {
    testing::limitFileSize(limit);
    LogDisk disk(posixFileSystem());
    LogAppendState state;
    for (int index = 0; index < kRecords; ++index) {
      if (index == kWhileHeld) {
        paused.ring();
        resume.pass();
      }
      const Status written = appendFile(disk, older.folder, older.log, mine.lines[index], state);
      mine.reported[index] = written ? 1 : written.error() == Error::SaveInProgress ? 2 : 0;
      if (index == 0) counts[0] = disk.sleeps();
    }
    counts[1] = disk.sleeps() - counts[0];
    counts[2] = disk.tries() - counts[0] - 1;
    const bool sent = ::write(results[1], mine.reported.data(), kRecords) == kRecords &&
                      ::write(results[1], counts, sizeof counts) == sizeof counts;
    return sent ? 0 : 1;
  });
  ::close(results[1]);
  paused.letGoOfRinging();
  ASSERT_TRUE(paused.waitForRing());
  holder.kill();
  (void)holder.wait();
  resume.open();
  std::size_t got = 0;
  for (char* into : {mine.reported.data(), reinterpret_cast<char*>(counts)}) {
    const std::size_t wanted = into == mine.reported.data() ? mine.reported.size() : sizeof counts;
    for (std::size_t part = 0; part < wanted;) {
      const ssize_t n = ::read(results[0], into + part, wanted - part);
      if (n <= 0) break;
      part += static_cast<std::size_t>(n);
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(results[0]);
  ASSERT_EQ(writer.wait(), 0);
  ASSERT_EQ(got, mine.reported.size() + sizeof counts);

  EXPECT_GT(counts[0], 0u) << "the first record waited for the lock";
  EXPECT_EQ(counts[1], 0u) << "no later record waited";
  EXPECT_EQ(counts[2], static_cast<std::size_t>(kRecords - 1)) << "each later record tried the lock once";
  EXPECT_EQ(std::count(mine.reported.begin(), mine.reported.begin() + kWhileHeld, 2), kWhileHeld)
      << "no record went in beside the holder";
  for (char& reported : mine.reported) reported = reported == 1 ? 1 : 0;
  EXPECT_EQ(std::count(mine.reported.begin(), mine.reported.end(), 1), (kRecords - kWhileHeld) * 2 / 3);
  const std::string text = testing::readDiskFile(older.log);
  ASSERT_TRUE(text.starts_with(older.earlier));
  const LogCheck check = checkLogLines(text.substr(older.earlier.size()), {mine});
  EXPECT_TRUE(check.faults.empty()) << check;
  EXPECT_EQ(check.pieces, 0u) << "the record the disk filled in was cut off again";
  EXPECT_EQ(testing::diskModeOf(older.folder), 0700u);
  EXPECT_EQ(testing::diskModeOf(older.log), 0600u);
}

// A file another user put at the log's path, in a folder anyone may write
// (with or without the sticky bit): no record goes to it, and standard error
// says so once.
TEST(FileTraceSink, AnotherUsersFileAtTheLogPathGetsNoRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  for (const mode_t shared : {01777, 0777}) {
    SCOPED_TRACE(::testing::Message() << std::oct << shared);
    const testing::ScratchFolder scratch("teskar-log-planted");
    ASSERT_FALSE(scratch.path().empty());
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string folder = scratch.path() + "/logs";
    const std::string log = folder + "/teskar.jsonl";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), shared), 0);
    testing::ForkedChild planter([&] {
      if (!testing::becomeAnotherUser()) return kSkipped;
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      return fd >= 0 && ::write(fd, "theirs\n", 7) == 7 ? 0 : 1;
    });
    const int planted = planter.wait();
    if (planted == kSkipped) GTEST_SKIP() << "cannot become another user";
    ASSERT_EQ(planted, 0);

    FileTraceSink sink{&posixFileSystem(), folder, log, true};
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ts=1700000000000000000 level=warn kind=event name=\"log.file.write_failed\" "
              "message=\"AccessDenied\" path=\"" + log + "\"\n");
    EXPECT_EQ(testing::readDiskFile(log), "theirs\n");
  }
}

// A log folder the sink makes, with its missing parents, and the log file
// in it are the user's alone; so are a log folder and log an older version
// left readable by everyone, after one record.
TEST(FileTraceSink, MakesTheLogAndItsFoldersTheUsersAlone) {
  const testing::ScratchFolder scratch("teskar-log-modes");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/a/logs";
  const std::string log = folder + "/teskar.jsonl";
  FileTraceSink sink{&posixFileSystem(), folder, log, true};
  const mode_t old = ::umask(0);
  const Status written = sink.sink()(trayRecord(nullptr, 0));
  ::umask(old);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(testing::diskModeOf(scratch.path() + "/a"), 0700u);
  EXPECT_EQ(testing::diskModeOf(folder), 0700u);
  EXPECT_EQ(testing::diskModeOf(log), 0600u);

  const testing::ScratchFolder other("teskar-log-older");
  ASSERT_FALSE(other.path().empty());
  const OlderLog older(other);
  FileTraceSink later{&posixFileSystem(), older.folder, older.log, true};
  ASSERT_TRUE(later.sink()(trayRecord(nullptr, 0)).has_value());
  EXPECT_EQ(testing::diskModeOf(older.folder), 0700u);
  EXPECT_EQ(testing::diskModeOf(older.log), 0600u);
  // The older log, set aside with its records, and a new one.
  EXPECT_EQ(testing::readDiskFile(older.log), sinkLine(trayRecord(nullptr, 0), true));
  const std::vector<std::string> aside = setAsideIn(older.folder, "teskar.jsonl");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readDiskFile(older.folder + "/" + aside[0]), older.earlier);
  EXPECT_EQ(testing::diskModeOf(older.folder + "/" + aside[0]), 0600u);
  // The next run finds the log the user's alone and keeps it.
  FileTraceSink next{&posixFileSystem(), older.folder, older.log, true};
  ASSERT_TRUE(next.sink()(trayRecord(nullptr, 0)).has_value());
  EXPECT_EQ(testing::readDiskFile(older.log), sinkLine(trayRecord(nullptr, 0), true) + sinkLine(trayRecord(nullptr, 0), true));
  EXPECT_EQ(setAsideIn(older.folder, "teskar.jsonl").size(), 1u);
}

// The disk, where new files cannot be made while `full` is set.
class NoNewFiles final : public testing::ForwardingFileSystem {
 public:
  NoNewFiles() : ForwardingFileSystem(posixFileSystem()) {}
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    if (full && mode == OpenMode::create_new) return fail(Error::NoSpaceLeft);
    return ForwardingFileSystem::open(path, mode, create_mode);
  }
  bool full = true;
};

// An older version's log and state lock that cannot be set aside (no new
// file can be made to take their place): nothing is written to them, they
// stay as they were, and standard error says so once for the log; the
// saves are held back (said once by their caller). Once the set-aside can
// be done, the next record and save go through, the held record with it.
TEST(FileTraceSink, AnOlderLogThatCannotBeSetAsideIsNotWrittenAndSaidOnce) {
  const testing::ScratchFolder scratch("teskar-log-not-aside");
  ASSERT_FALSE(scratch.path().empty());
  const OlderLog older(scratch);
  NoNewFiles disk;
  OlderState state(scratch, disk, "older lock");
  const std::string& state_folder = state.folder;
  const std::string& state_lock = state.lock;
  WindowStateSettings& settings = state.settings;
  ASSERT_FALSE(HasFailure());
  FileTraceSink sink{&disk, older.folder, older.log, true};

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
    WindowStateSaveReport report;
    const std::uint64_t id = i == 0 ? 1 : 2;
    const Status saved = saveWindowState(
        settings, {id, i == 0 ? "main" : "inspector", "", static_cast<float>(i), 0, 800, 600, 1, true, true, false, false},
        &report);
    EXPECT_EQ(saved.error(), Error::NoSpaceLeft);
    EXPECT_TRUE(report.held_back) << "said once in a row by the caller";
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ts=1700000000000000000 level=warn kind=event name=\"log.file.write_failed\" message=\"NoSpaceLeft\" path=\"" +
                older.log + "\"\n");
  EXPECT_EQ(testing::readDiskFile(older.log), older.earlier);
  EXPECT_EQ(testing::diskModeOf(older.log), 0644u);
  EXPECT_EQ(testing::readDiskFile(state_lock), "older lock");
  EXPECT_EQ(testing::diskModeOf(state_lock), 0644u);
  EXPECT_TRUE(setAsideIn(older.folder, "teskar.jsonl").empty());
  EXPECT_TRUE(setAsideIn(state_folder, "windows.zon.lock").empty());
  EXPECT_FALSE(std::filesystem::exists(state_folder + "/windows.zon"));

  disk.full = false;
  ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
  EXPECT_EQ(testing::readDiskFile(older.log), sinkLine(trayRecord(nullptr, 0), true));
  ASSERT_TRUE(saveWindowState(settings, {3, "third", "", 3, 0, 800, 600, 1, true, true, false, false}).has_value());
  const std::string saved = testing::readDiskFile(state_folder + "/windows.zon");
  for (const char* label : {"main", "inspector", "third"}) EXPECT_TRUE(findWindowState(saved, label)) << label;
  EXPECT_EQ(setAsideIn(older.folder, "teskar.jsonl").size(), 1u);
  EXPECT_EQ(setAsideIn(state_folder, "windows.zon.lock").size(), 1u);
}

// A log the user reached through a link of their own, as an older version
// left it (0644): narrowed through the file the record was written to.
TEST(FileTraceSink, ALogReachedThroughTheUsersOwnLinkIsNarrowed) {
  const testing::ScratchFolder scratch("teskar-log-link");
  ASSERT_FALSE(scratch.path().empty());
  const OlderLog older(scratch);
  ASSERT_EQ(::chmod(older.folder.c_str(), 0700), 0);
  const std::string link = older.folder + "/linked.jsonl";
  ASSERT_EQ(::symlink(older.log.c_str(), link.c_str()), 0);
  FileTraceSink sink{&posixFileSystem(), older.folder, link, true};
  ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
  EXPECT_EQ(testing::diskModeOf(older.log), 0600u);
  EXPECT_EQ(testing::readDiskFile(older.log), older.earlier + sinkLine(trayRecord(nullptr, 0), true));
}

// The log's folder is kept open from one record to the next and its path
// looked at, not walked, at each: a record costs as many calls through the
// user's own link at the folder's last name as in the folder itself, and
// the descriptors held do not grow over the records.
TEST(FileTraceSink, AKeptLogFolderIsNotWalkedAgainAtEachRecord) {
  struct Case {
    const char* what;
    const char* folder;
  };
  const Case cases[] = {{"the user's own folder", "/home/u/logs"},
                        {"the user's own link at its last name", "/home/u/linked"},
                        {"a folder below the user's own link", "/home/u/up/logs"}};
  int plain_calls = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::UsersFileSystem fs;
    fs.putFolder("/home", testing::Who::root, 0755);
    fs.putFolder("/home/u", testing::Who::user, 0755);
    fs.putFolder("/home/u/logs", testing::Who::user, 0700);
    fs.putLink("/home/u/linked", "/home/u/logs", testing::Who::user);
    fs.putLink("/home/u/up", "/home/u", testing::Who::user);
    const std::string log = std::string(c.folder) + "/teskar.jsonl";
    FileTraceSink sink{&fs, c.folder, log, true};
    ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)));
    const int before = fs.calls();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)));
    const int per_record = (fs.calls() - before) / 20;
    if (plain_calls < 0) plain_calls = per_record;
    EXPECT_EQ(per_record, plain_calls);
    EXPECT_EQ(fs.openHandles(), 1u);
    const std::string written = fs.contents("/home/u/logs/teskar.jsonl");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 21);
  }
}

// After one record of this user's program, another user can neither read
// the log an older version left readable by everyone nor hold its lock.
TEST(FileTraceSink, AnOlderVersionsLogIsClosedToAnotherUserAfterOneRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const testing::ScratchFolder scratch("teskar-log-closed");
  ASSERT_FALSE(scratch.path().empty());
  const OlderLog older(scratch);
  const auto openedByAnother = [&] {
    testing::ForkedChild other([&] {
      if (!testing::becomeAnotherUser()) return kSkipped;
      const int fd = ::open(older.log.c_str(), O_RDONLY);
      return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    });
    return other.wait();
  };
  const int before = openedByAnother();
  if (before == kSkipped) GTEST_SKIP() << "cannot become another user";
  ASSERT_EQ(before, 1) << "the older version's log was open to others";
  FileTraceSink sink{&posixFileSystem(), older.folder, older.log, true};
  ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
  EXPECT_EQ(openedByAnother(), 0);
}

// An older version's layout: the log folder and the state folder 0755, the
// log and the state file's lock 0644. Before the run, another user (another
// process of this user where no other user can be had) opens the log to
// read it, holds the log's lock and holds the state file's lock. After one
// run that logs and saves windows, that user reads no new record, every
// record and save went through, and the older files are set aside, closed
// to others, with what they held.
TEST(FileTraceSink, DescriptorsOpenedOnAnOlderVersionsFilesReachNothingOfTheNextRun) {
  const testing::ScratchFolder scratch("teskar-older-layout");
  ASSERT_FALSE(scratch.path().empty());
  const OlderLog older(scratch);
  OlderState state(scratch, posixFileSystem());
  const std::string& state_folder = state.folder;
  const std::string& state_lock = state.lock;
  ASSERT_FALSE(HasFailure());

  testing::Bell holding;
  testing::StartGate run_over;
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  testing::ForkedChild other([&] {
    const bool another_user = testing::becomeAnotherUser();
    const int reading = ::open(older.log.c_str(), O_RDONLY);
    const int log_lock = ::open(older.log.c_str(), O_RDONLY);
    const int state_held = ::open(state_lock.c_str(), O_RDONLY);
    if (reading < 0 || log_lock < 0 || state_held < 0 || ::lseek(reading, 0, SEEK_END) < 0 ||
        ::flock(log_lock, LOCK_EX | LOCK_NB) != 0 || ::flock(state_held, LOCK_EX | LOCK_NB) != 0) {
      return 1;
    }
    holding.ring();
    run_over.pass();
    char buffer[4096];
    std::size_t read = 0;
    for (ssize_t n; (n = ::read(reading, buffer, sizeof buffer)) > 0;) read += static_cast<std::size_t>(n);
    const char said[2] = {another_user ? 'u' : 'p', read == 0 ? '0' : 'n'};
    return ::write(answer[1], said, 2) == 2 ? 0 : 1;
  });
  ::close(answer[1]);
  holding.letGoOfRinging();
  ASSERT_TRUE(holding.waitForRing()) << "the other could not open and lock the older files";

  // The run.
  FileTraceSink sink{&posixFileSystem(), older.folder, older.log, true};
  std::string logged;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
    logged += sinkLine(trayRecord(nullptr, 0), true);
    const WindowStateRecord window{1, "main", "", static_cast<float>(i), 0, 800, 600, 1, true, true, false, false};
    EXPECT_TRUE(saveWindowState(state.settings, window).has_value()) << i;
  }
  run_over.open();
  char said[2] = {};
  EXPECT_EQ(::read(answer[0], said, 2), 2);
  ::close(answer[0]);
  EXPECT_EQ(other.wait(), 0);
  if (said[0] == 'p') std::printf("(no other user here: the descriptors were another process's of this user)\n");
  EXPECT_EQ(said[1], '0') << "the other read what the run wrote";

  EXPECT_EQ(testing::readDiskFile(older.log), logged);
  const auto main = findWindowState(testing::readDiskFile(state_folder + "/windows.zon"), "main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->x, 2);
  for (const auto& [folder, name, held] : {std::tuple(older.folder, std::string("teskar.jsonl"), older.earlier),
                                           std::tuple(state_folder, std::string("windows.zon.lock"), std::string())}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::diskModeOf(folder), 0700u);
    EXPECT_EQ(testing::diskModeOf(folder + "/" + name), 0600u);
    const std::vector<std::string> aside = setAsideIn(folder, name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::readDiskFile(folder + "/" + aside[0]), held);
    EXPECT_EQ(testing::diskModeOf(folder + "/" + aside[0]), 0600u);
  }
}

// The disk under a run, with a hook just before a file is renamed over a
// given path.
class RenameWatch final : public testing::ForwardingFileSystem {
 public:
  RenameWatch() : ForwardingFileSystem(posixFileSystem()) {}
  Status rename(std::string_view from, std::string_view to) override {
    if (before_rename) before_rename(to);
    return ForwardingFileSystem::rename(from, to);
  }
  std::function<void(std::string_view to)> before_rename;
};

// One byte each way between the test and the other user's process.
void sendByte(int fd, char byte) { EXPECT_EQ(::write(fd, &byte, 1), 1); }
char receiveByte(int fd) {
  char byte = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : '?';
}

// What another user does against this user's older files: `log` in a log
// folder anyone may write and `lock` (the state file's lock) in a folder
// anyone may write too. Before the run it opens the log to read it, holds
// the locks of both files and puts `planted` ("file" or "link") at the
// log's set-aside name and the other kind at the lock's. Asked during the
// run ('l' or 's', with the file about to be put in place of the old one),
// it tries to take the file's name (make a file there, rename one of its
// own over it, remove it) and answers '1' when it did. Asked 'e', it
// answers '0' when it read no byte the run wrote. Answers in `answers`.
int actAsAnotherUser(const std::string& log, const std::string& lock, const std::string& planted, int requests,
                     int answers, testing::Bell& ready) {
  if (!testing::becomeAnotherUser()) return kSkipped;
  const int reading = ::open(log.c_str(), O_RDONLY);
  const int log_lock = ::open(log.c_str(), O_RDONLY);
  const int state_lock = ::open(lock.c_str(), O_RDONLY);
  if (reading < 0 || log_lock < 0 || state_lock < 0 || ::lseek(reading, 0, SEEK_END) < 0 ||
      ::flock(log_lock, LOCK_EX | LOCK_NB) != 0 || ::flock(state_lock, LOCK_EX | LOCK_NB) != 0) {
    return 1;
  }
  for (const auto& [path, kind] : {std::pair(log, planted), std::pair(lock, std::string(planted == "file" ? "link" : "file"))}) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0) return 2;
    const std::string aside = path + std::string(kOpenToOthersInfix) + std::to_string(old.st_ino);
    const int own = ::open((path + ".theirs").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (own < 0 || ::write(own, "theirs\n", 7) != 7) return 3;
    ::close(own);
    const bool put = kind == "file" ? ::link((path + ".theirs").c_str(), aside.c_str()) == 0
                                    : ::symlink((path + ".theirs").c_str(), aside.c_str()) == 0;
    if (!put) return 4;
  }
  ready.ring();
  for (char request; (request = receiveByte(requests)) == 'l' || request == 's';) {
    const std::string& path = request == 'l' ? log : lock;
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const bool took = made >= 0 || ::rename((path + ".theirs").c_str(), path.c_str()) == 0 ||
                      ::unlink(path.c_str()) == 0;
    sendByte(answers, took ? '1' : '0');
  }
  char buffer[4096];
  std::size_t read = 0;
  for (ssize_t n; (n = ::read(reading, buffer, sizeof buffer)) > 0;) read += static_cast<std::size_t>(n);
  sendByte(answers, read == 0 ? '0' : 'n');
  return 0;
}

// A log folder anyone may write (1777, another's, as a shared folder is),
// and a state folder reached through the user's link to such a folder,
// holding an older version's log and state lock (0644, this user's).
// Another user, before the run, opens the log to read it, holds both files'
// locks and puts a file or a link at each file's set-aside name; while the
// run sets each file aside, just before the new file is put in place, it
// tries to take the file's name. It takes nothing and reads no byte of the
// run; every record and save goes through; the files are set aside under
// other names, closed to others, with what they held, and what it put is
// left as it was.
TEST(FileTraceSink, AnotherUserInASharedFolderDefeatsNoSetAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  for (const std::string planted : {"file", "link"}) {
    SCOPED_TRACE("a " + planted + " at the log's set-aside name");
    const testing::ScratchFolder scratch("teskar-shared-aside");
    ASSERT_FALSE(scratch.path().empty());
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string logs = scratch.path() + "/logs";
    const std::string shared = scratch.path() + "/shared";
    const std::string home = scratch.path() + "/home";
    for (const std::string& folder : {logs, shared}) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chown(folder.c_str(), 1, 1), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(shared.c_str(), (home + "/State").c_str()), 0);
    const std::string log = logs + "/teskar.jsonl";
    const std::string lock = shared + "/windows.zon.lock";
    const std::string earlier = logRecordLine(2, 0);
    ASSERT_TRUE(writeWholeFile(posixFileSystem(), log, earlier, 0644).has_value());
    ASSERT_TRUE(writeWholeFile(posixFileSystem(), lock, "", 0644).has_value());
    for (const std::string& file : {log, lock}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    int requests[2];
    int answers[2];
    ASSERT_EQ(::pipe(requests), 0);
    ASSERT_EQ(::pipe(answers), 0);
    testing::Bell ready;
    testing::ForkedChild other([&] {
      ::close(requests[1]);
      ::close(answers[0]);
      return actAsAnotherUser(log, lock, planted, requests[0], answers[1], ready);
    });
    ::close(requests[0]);
    ::close(answers[1]);
    ready.letGoOfRinging();
    if (!ready.waitForRing()) {
      const int code = other.wait();
      ::close(requests[1]);
      ::close(answers[0]);
      if (code == kSkipped) GTEST_SKIP() << "cannot become another user";
      FAIL() << "the other user could not set up: " << code;
    }

    // The run, the state file reached through the user's link.
    RenameWatch disk;
    std::string asked;
    std::string took;
    disk.before_rename = [&](std::string_view to) {
      const char request = to == log ? 'l' : to == home + "/State/windows.zon.lock" ? 's' : 0;
      if (request == 0) return;
      asked += request;
      sendByte(requests[1], request);
      took += receiveByte(answers[0]);
    };
    FileTraceSink sink{&disk, logs, log, true};
    WindowStateSettings settings = stateSettingsIn(home + "/State", disk);
    std::string logged;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(sink.sink()(trayRecord(nullptr, 0)).has_value());
      logged += sinkLine(trayRecord(nullptr, 0), true);
      const WindowStateRecord window{1, "main", "", static_cast<float>(i), 0, 800, 600, 1, true, true, false, false};
      EXPECT_TRUE(saveWindowState(settings, window).has_value()) << i;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing failed to say";
    sendByte(requests[1], 'e');
    const char read_none = receiveByte(answers[0]);
    ::close(requests[1]);
    ::close(answers[0]);
    EXPECT_EQ(other.wait(), 0);

    EXPECT_EQ(asked, "ls") << "each file was set aside once, while the other user tried to take its name";
    EXPECT_EQ(took, "00");
    EXPECT_EQ(read_none, '0') << "the other user read what the run wrote";
    EXPECT_EQ(testing::readDiskFile(log), logged);
    const auto main = findWindowState(testing::readDiskFile(shared + "/windows.zon"), "main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->x, 2);
    for (const auto& [path, held, kind] : {std::tuple(log, earlier, planted),
                                            std::tuple(lock, std::string(), std::string(planted == "file" ? "link" : "file"))}) {
      SCOPED_TRACE(path);
      const std::string folder = std::filesystem::path(path).parent_path().string();
      const std::string name = std::filesystem::path(path).filename().string();
      EXPECT_EQ(testing::diskModeOf(path), 0600u);
      std::vector<std::string> aside = setAsideIn(folder, name);
      std::sort(aside.begin(), aside.end());
      ASSERT_EQ(aside.size(), 2u) << "what the other user put, and the file set aside";
      const std::string& put = aside[0];
      const std::string& set_aside = aside[1];
      EXPECT_TRUE(set_aside.starts_with(put + "-")) << set_aside;
      EXPECT_EQ(testing::readDiskFile(folder + "/" + put), "theirs\n");
      EXPECT_EQ(std::filesystem::is_symlink(folder + "/" + put), kind == "link");
      EXPECT_EQ(testing::readDiskFile(folder + "/" + set_aside), held);
      EXPECT_EQ(testing::diskModeOf(folder + "/" + set_aside), 0600u);
      EXPECT_EQ(testing::readDiskFile(path + ".theirs"), "theirs\n");
    }
  }
}

// A copy of the program started on an older version's files: it logs a
// record and saves its window, twice. Answers a bit for each that was
// reported done: the records in bits 0 and 2, the saves in bits 1 and 3.
int logAndSaveAsACopy(const std::string& folder, const std::string& log, WindowStateSettings settings,
                      const std::string* lines, const std::string& label) {
  LogAppendState state;
  int done = 0;
  for (int round = 0; round < 2; ++round) {
    if (appendFile(posixFileSystem(), folder, log, lines[round], state)) done |= 1 << (2 * round);
    const WindowStateRecord window{0, label, "", static_cast<float>(round), 0, 800, 600, 1, true, false, false, false};
    if (saveWindowState(settings, window)) done |= 1 << (2 * round + 1);
  }
  return done;
}

// Copy `copy` of the program, run again for each of `trials` trials: it
// waits at the trial's gate, then starts a run on the older files in the
// trial's folder (`root`, "/" and the trial's number) and sends what it did
// to `done`, as the copy's number above logAndSaveAsACopy's bits.
int copyForEachTrial(const std::string& root, int trials, testing::StartGate* gates, int copy, int done,
                     const std::string* lines, const std::string& label) {
  for (int trial = 0; trial < trials; ++trial) {
    gates[trial].pass();
    const std::string folder = root + "/" + std::to_string(trial);
    const int did = logAndSaveAsACopy(folder + "/logs", folder + "/logs/teskar.jsonl",
                                      stateSettingsIn(folder + "/State", posixFileSystem()), lines, label);
    const char sent = static_cast<char>(copy << 4 | did);
    if (::write(done, &sent, 1) != 1) return 1;
  }
  return 0;
}

// The disk of one copy of the program, sleeps not slept but counted on a
// monotonic clock of its own, that lets another copy run (`other`) just
// before its `at`th call, unless it is then part way through setting a
// file aside (from its name for the file beside it to the new file's
// rename): another copy that found it there would wait for it, and a copy
// held there for longer than that wait is taken to have stopped (see
// FileSystem.ACopyFindingAnotherSettingTheFileAsideWaitsForItsNewFile).
class InterleavedDisk final : public testing::ForwardingFileSystem {
 public:
  InterleavedDisk(int at, std::function<void()> other)
      : ForwardingFileSystem(posixFileSystem()), at_(at), other_(std::move(other)) {}

  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    step();
    return ForwardingFileSystem::open(path, mode, create_mode);
  }
  Result<std::uint64_t> size(FileHandle file) override {
    step();
    return ForwardingFileSystem::size(file);
  }
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override {
    step();
    return ForwardingFileSystem::append(file, bytes);
  }
  Result<bool> tryLock(FileHandle file) override {
    step();
    return ForwardingFileSystem::tryLock(file);
  }
  Result<FileStat> stat(std::string_view path) override {
    step();
    return ForwardingFileSystem::stat(path);
  }
  Result<FileStat> statOpen(FileHandle file) override {
    step();
    return ForwardingFileSystem::statOpen(file);
  }
  Status link(std::string_view path, std::string_view new_path) override {
    step();
    const Status linked = ForwardingFileSystem::link(path, new_path);
    if (linked && new_path.find(kOpenToOthersInfix) != std::string_view::npos) setting_aside_ = true;
    return linked;
  }
  Status rename(std::string_view from, std::string_view to) override {
    step();
    const Status renamed = ForwardingFileSystem::rename(from, to);
    setting_aside_ = false;
    return renamed;
  }
  void close(FileHandle file) override {
    step();
    ForwardingFileSystem::close(file);
  }
  std::uint64_t monotonicClockNs() override { return clock_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    clock_ns_ += duration_ns;
    return true;
  }

  // Whether the other copy ran.
  bool ran() const { return ran_; }

 private:
  void step() {
    if (++calls_ != at_ || setting_aside_) return;
    ran_ = true;
    other_();
  }

  int at_;
  std::function<void()> other_;
  int calls_ = 0;
  bool setting_aside_ = false;
  bool ran_ = false;
  std::uint64_t clock_ns_ = 1'000'000'000;
};

// Two copies of the program start on an older version's log and state
// lock (0644), each to log a record and save its window; the second runs
// its whole start at each call the first makes to the file system in
// turn: right after the first opened the older file, after it locked it,
// while it writes, after it set the file aside... Whoever sets each file
// aside, every record reported written is in the log once and none in the
// set-aside file, and every save reported done is in `windows.zon`.
TEST(FileTraceSink, ASecondCopyStartingAtAnyStepOfTheFirstsWritesNothingIntoASetAsideFile) {
  int points = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE(::testing::Message() << "the second copy ran at the first's call " << at);
    const testing::ScratchFolder scratch("teskar-older-interleaved");
    ASSERT_FALSE(scratch.path().empty());
    const OlderLog older(scratch);
    const OlderState state(scratch, posixFileSystem());
    ASSERT_FALSE(HasFailure());
    const std::string lines[2] = {logRecordLine(0, 0), logRecordLine(1, 0)};
    int done[2] = {0, 0};
    const auto start = [&](FileSystem& fs, int copy) {
      LogAppendState log_state;
      if (appendFile(fs, older.folder, older.log, lines[copy], log_state)) done[copy] |= 1;
      const WindowStateRecord window{0, copy == 0 ? "first" : "second", "", 1, 0, 800, 600, 1, true, false, false, false};
      WindowStateSettings settings = stateSettingsIn(state.folder, fs);
      if (saveWindowState(settings, window)) done[copy] |= 2;
    };
    LogDisk second_disk(posixFileSystem());
    InterleavedDisk first_disk(at, [&] { start(second_disk, 1); });
    start(first_disk, 0);
    if (!first_disk.ran()) {
      if (at > 200) break;
      continue;
    }
    ++points;

    EXPECT_EQ(done[0], 3) << "the first copy, not held up, did all";
    std::string text = testing::readDiskFile(older.log);
    for (int copy = 0; copy < 2; ++copy) {
      const std::size_t found = text.find(lines[copy]);
      EXPECT_EQ(found != std::string::npos, (done[copy] & 1) != 0) << copy;
      if (found != std::string::npos) text.erase(found, lines[copy].size());
    }
    EXPECT_EQ(text, "") << "only the records";
    for (const auto& [folder, name, held] : {std::tuple(older.folder, std::string("teskar.jsonl"), older.earlier),
                                             std::tuple(state.folder, std::string("windows.zon.lock"), std::string())}) {
      const std::vector<std::string> aside = setAsideIn(folder, name);
      ASSERT_EQ(aside.size(), 1u) << name;
      EXPECT_EQ(testing::readDiskFile(folder + "/" + aside[0]), held) << name;
    }
    const std::string saved = testing::readDiskFile(state.folder + "/windows.zon");
    EXPECT_TRUE(findWindowState(saved, "first"));
    EXPECT_EQ(findWindowState(saved, "second").has_value(), (done[1] & 2) != 0);
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 20) << "points where the second copy ran";
}

// Two, then three copies of the program released together, 300 times each,
// on an older version's log and state lock (0644): one of them sets each
// file aside and all of them use the new ones. Every record and save is
// reported done; no record lands in a set-aside file (each holds what the
// older version left, and there is one of each); the log holds every
// record once; no save reported done is lost from `windows.zon`. The copies
// are forked once and run again for each trial.
TEST(FileTraceSink, CopiesStartingTogetherOnAnOlderVersionsFilesAllUseTheNewOnes) {
  constexpr int kTrials = 300;
  for (const int copies : {2, 3}) {
    SCOPED_TRACE(::testing::Message() << copies << " copies");
    const testing::ScratchFolder scratch("teskar-older-start");
    ASSERT_FALSE(scratch.path().empty());
    // Made before the copies are forked.
    std::vector<std::string> lines;
    std::vector<std::string> labels;
    for (int copy = 0; copy < copies; ++copy) {
      for (int round = 0; round < 2; ++round) lines.push_back(logRecordLine(copy, round));
      labels.push_back("copy " + std::to_string(copy));
    }
    const std::unique_ptr<testing::StartGate[]> gates(new testing::StartGate[kTrials]);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    std::vector<std::unique_ptr<testing::ForkedChild>> running;
    for (int copy = 0; copy < copies; ++copy) {
      running.push_back(std::make_unique<testing::ForkedChild>([&, copy] {
        const auto k = static_cast<std::size_t>(copy);
        return copyForEachTrial(scratch.path(), kTrials, gates.get(), copy, done[1], &lines[2 * k], labels[k]);
      }));
    }
    ::close(done[1]);

    std::map<std::string, int> faults;
    std::string example;
    const auto fault = [&](const std::string& what, int trial) {
      if (faults[what]++ == 0) example += what + " (trial " + std::to_string(trial) + ")\n";
    };
    for (int trial = 0; trial < kTrials; ++trial) {
      const std::string root = scratch.path() + "/" + std::to_string(trial);
      ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
      const OlderLog older(root);
      const OlderState state(root, posixFileSystem());
      ASSERT_FALSE(HasFailure());
      gates[trial].open();
      for (int copy = 0; copy < copies; ++copy) {
        char did = 0;
        ASSERT_EQ(::read(done[0], &did, 1), 1) << "a copy ended early";
        if ((did & 0xf) != 0b1111) fault("a record or save reported failed", trial);
      }

      std::string text = testing::readDiskFile(older.log);
      for (const std::string& line : lines) {
        const std::size_t at = text.find(line);
        if (at == std::string::npos) {
          fault("a record missing from the log", trial);
        } else {
          text.erase(at, line.size());
        }
      }
      if (!text.empty()) fault("the log holds more than the records", trial);
      for (const auto& [folder, name, held] : {std::tuple(older.folder, std::string("teskar.jsonl"), older.earlier),
                                               std::tuple(state.folder, std::string("windows.zon.lock"), std::string())}) {
        const std::vector<std::string> aside = setAsideIn(folder, name);
        if (aside.size() != 1) fault("not one set-aside " + name, trial);
        for (const std::string& found : aside) {
          if (testing::readDiskFile(folder + "/" + found) != held) fault("something written into a set-aside " + name, trial);
        }
      }
      const std::string saved = testing::readDiskFile(state.folder + "/windows.zon");
      for (const std::string& label : labels) {
        const auto found = findWindowState(saved, label);
        if (!found || found->x != 1) fault("a save lost", trial);
      }
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
    ::close(done[0]);
    for (auto& copy : running) EXPECT_EQ(copy->wait(), 0);
    EXPECT_TRUE(faults.empty()) << example;
    for (const auto& [what, count] : faults) ADD_FAILURE() << what << ": " << count << " of " << kTrials;
  }
}

TEST(FanoutTraceSink, CallsEverySinkAndReturnsTheFirstFailure) {
  struct Probe {
    int calls = 0;
    std::optional<Error> answer;
    static Status write(void* context, const TraceRecord&) {
      auto& probe = *static_cast<Probe*>(context);
      ++probe.calls;
      if (probe.answer) return fail(*probe.answer);
      return {};
    }
  };
  Probe a, b{0, Error::NoSpaceLeft}, c{0, Error::AccessDenied}, d;
  const TraceSink sinks[] = {{&a, &Probe::write}, {&b, &Probe::write}, {&c, &Probe::write}, {&d, &Probe::write}};
  FanoutTraceSink fanout{sinks};
  auto status = fanout.sink()(trayRecord(nullptr, 0));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
  EXPECT_EQ(a.calls + b.calls + c.calls + d.calls, 4);

  FanoutTraceSink empty{};
  EXPECT_TRUE(empty.sink()(trayRecord(nullptr, 0)).has_value());
}

TEST(StdoutTraceSink, WritesTheTextLineToStandardError) {
  const TraceField fields[] = {TraceField::ofU64("item_id", 7)};
  const TraceRecord record = trayRecord(fields, 1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(StdoutTraceSink::sink()(record).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), textLine(record) + "\n");
}

}  // namespace
}  // namespace teskar
