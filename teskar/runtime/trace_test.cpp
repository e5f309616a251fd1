#include "teskar/runtime/trace.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "teskar/runtime/json.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"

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

// Two processes append 4,000 records each to one log at the same time, as
// two copies of a program with the same log folder do; with a full disk
// (each process may grow files only so far, the first less than the
// second) records fail part-way at the end. Every line of the file is one
// whole record (so every JSON line parses: each record's line is checked
// once), and each record reported as written is there exactly once, in its
// writer's order; none reported as failed is.
TEST(FileTraceSink, TwoProcessesAppendingNeverTearOrLoseARecord) {
  for (const bool json : {true, false}) {
    std::unordered_map<std::string, std::pair<int, int>> records;
    std::vector<std::string> lines[2];
    for (int writer = 0; writer < 2; ++writer) {
      for (int index = 0; index < kAppendersRecords; ++index) {
        lines[writer].push_back(appenderLine(json, writer, index));
        records.emplace(lines[writer].back(), std::pair(writer, index));
      }
    }
    ASSERT_EQ(records.size(), 2u * kAppendersRecords);
    if (json) {
      for (const auto& [line, record] : records) {
        ASSERT_TRUE(isSingleJsonValue(std::string_view(line).substr(0, line.size() - 1))) << line;
      }
    }
    for (const bool full : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "json " << json << " full " << full);
      const testing::ScratchFolder scratch("teskar-log");
      const std::string& root = scratch.path();
      ASSERT_FALSE(root.empty());
      const std::string folder = root + "/logs";
      const std::string log = folder + "/teskar.jsonl";

      testing::StartGate gate;
      int results[2][2];
      // What each writer reports; the copies fill theirs without allocating.
      std::vector<char> written[2] = {std::vector<char>(kAppendersRecords), std::vector<char>(kAppendersRecords)};
      std::vector<std::unique_ptr<testing::ForkedChild>> children;
      for (int writer = 0; writer < 2; ++writer) {
        ASSERT_EQ(::pipe(results[writer]), 0);
        children.push_back(std::make_unique<testing::ForkedChild>([&, writer] {
          if (full) testing::limitFileSize(static_cast<rlim_t>(writer + 1) << 20);
          gate.pass();
          for (int index = 0; index < kAppendersRecords; ++index) {
            written[writer][index] = appendFile(posixFileSystem(), folder, log, lines[writer][index]) ? 1 : 0;
          }
          const ssize_t sent = ::write(results[writer][1], written[writer].data(), written[writer].size());
          return sent == kAppendersRecords ? 0 : 1;
        }));
        ::close(results[writer][1]);
      }
      gate.open();
      for (int writer = 0; writer < 2; ++writer) {
        std::size_t got = 0;
        while (got < written[writer].size()) {
          const ssize_t n = ::read(results[writer][0], written[writer].data() + got, written[writer].size() - got);
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
        ::close(results[writer][0]);
        ASSERT_EQ(children[writer]->wait(), 0);
        ASSERT_EQ(got, written[writer].size());
      }

      const std::vector<std::string> found = linesOf(testing::readDiskFile(log));
      int last[2] = {-1, -1};
      std::vector<char> seen[2] = {std::vector<char>(kAppendersRecords), std::vector<char>(kAppendersRecords)};
      for (const std::string& line : found) {
        const auto record = records.find(line);
        ASSERT_NE(record, records.end()) << "not a whole record: " << line.substr(0, 200);
        const auto [writer, index] = record->second;
        ASSERT_EQ(seen[writer][index], 0) << "twice: " << writer << " " << index;
        seen[writer][index] = 1;
        ASSERT_GT(index, last[writer]) << "out of order";
        last[writer] = index;
      }
      std::size_t failed = 0;
      for (int writer = 0; writer < 2; ++writer) {
        for (int index = 0; index < kAppendersRecords; ++index) {
          ASSERT_EQ(seen[writer][index], written[writer][index]) << writer << " " << index;
          failed += written[writer][index] == 0 ? 1 : 0;
        }
      }
      EXPECT_EQ(failed > 0, full) << failed;
    }
  }
}

// The log's file system as one writer sees it, with what a test sets:
// sleeps counted, not slept; a wall clock that stands still unless moved;
// the next record's writes failing once after a given number of bytes;
// cut-backs that fail; and something done (another writer's append) just
// before a write fails.
class LogDisk final : public testing::ForwardingFileSystem {
 public:
  explicit LogDisk(FileSystem& inner) : ForwardingFileSystem(inner) {}

  Result<std::size_t> append(FileHandle file, std::string_view bytes) override {
    if (!room_) return inner().append(file, bytes);
    if (*room_ == 0) {
      room_.reset();
      if (meanwhile_) meanwhile_();
      meanwhile_ = nullptr;
      return fail(Error::NoSpaceLeft);
    }
    const Result<std::size_t> written = inner().append(file, bytes.substr(0, *room_));
    if (written) *room_ -= *written;
    return written;
  }
  Result<bool> tryLock(FileHandle file) override {
    ++tries_;
    return inner().tryLock(file);
  }
  Status truncate(FileHandle file, std::uint64_t size_bytes) override {
    if (cut_back_fails_) return fail(Error::FileSystemFailed);
    return inner().truncate(file, size_bytes);
  }
  __int128 wallClockNs() override { return clock_ns_; }
  bool sleepFor(std::uint64_t, const std::atomic<std::uint8_t>*) override {
    ++sleeps_;
    return true;
  }

  // The next append call after `bytes` more went in fails (NoSpaceLeft),
  // after `meanwhile` (when given) ran.
  void failAfter(std::size_t bytes, std::function<void()> meanwhile = nullptr) {
    room_ = bytes;
    meanwhile_ = std::move(meanwhile);
  }
  // Writes go in whole again (a failure set for a record that did not reach it
  // is dropped).
  void endFailures() {
    room_.reset();
    meanwhile_ = nullptr;
  }
  void failCutBacks(bool fails) { cut_back_fails_ = fails; }
  void advanceClock(__int128 ns) { clock_ns_ += ns; }
  std::size_t tries() const { return tries_; }
  std::size_t sleeps() const { return sleeps_; }

 private:
  std::optional<std::size_t> room_;
  std::function<void()> meanwhile_;
  bool cut_back_fails_ = false;
  __int128 clock_ns_ = 1'000'000'000;
  std::size_t tries_ = 0;
  std::size_t sleeps_ = 0;
};

// What a log holds against what its two writers reported: every record
// the first reports written is there exactly once as a whole line, in
// order, and parses; every record of the second is there exactly once, in
// order, whole; any other line is a piece of a record the first reported
// failed (a beginning of it, ended by a line feed or by the end of the file;
// all of it but its line feed, when that is what failed), followed by a
// record of the second when the second appended right after the piece.
// Answers how many pieces there are.
std::size_t checkLogLines(const std::string& text, const std::vector<std::string>& mine,
                          const std::vector<char>& reported, const std::vector<std::string>& others) {
  std::unordered_map<std::string, std::pair<int, std::size_t>> records;
  for (std::size_t i = 0; i < mine.size(); ++i) records.emplace(mine[i], std::pair(0, i));
  for (std::size_t i = 0; i < others.size(); ++i) records.emplace(others[i], std::pair(1, i));
  std::vector<char> seen[2] = {std::vector<char>(mine.size()), std::vector<char>(others.size())};
  long last[2] = {-1, -1};
  const auto see = [&](int writer, std::size_t index, const std::string& line) {
    EXPECT_FALSE(seen[writer][index]) << "twice: " << line.substr(0, 80);
    EXPECT_GT(static_cast<long>(index), last[writer]) << "out of order: " << line.substr(0, 80);
    seen[writer][index] = 1;
    last[writer] = static_cast<long>(index);
  };
  std::size_t pieces = 0;
  for (std::string line : linesOf(text)) {
    const auto record = records.find(line);
    if (record != records.end() && (record->second.first == 1 || reported[record->second.second])) {
      EXPECT_TRUE(isSingleJsonValue(std::string_view(line).substr(0, line.size() - 1))) << line;
      see(record->second.first, record->second.second, line);
      continue;
    }
    ++pieces;
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (line.size() <= others[i].size() || !line.ends_with(others[i])) continue;
      see(1, i, line);
      line.resize(line.size() - others[i].size());
      break;
    }
    if (line.ends_with("<no line feed>")) line.resize(line.size() - 14);
    if (line.ends_with('\n')) line.pop_back();
    const bool of_a_failed = std::any_of(mine.begin(), mine.end(), [&](const std::string& whole) {
      return whole.size() > line.size() && whole.starts_with(line) && reported[&whole - mine.data()] == 0;
    });
    EXPECT_TRUE(of_a_failed) << "neither a record nor a piece of a failed one: " << line.substr(0, 120);
  }
  for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(seen[0][i], reported[i]) << "record " << i;
  for (std::size_t i = 0; i < others.size(); ++i) EXPECT_TRUE(seen[1][i]) << "another writer's record " << i;
  return pieces;
}

// Record `index` of a log: JSON lines of a few dozen bytes up to the
// bounded form, each one different.
std::string logRecordLine(int writer, int index) { return appenderLine(true, writer, index); }

// Writes that fail at random bytes (one record in three), with the lock
// free or held by someone else for ever, cut-backs that work or fail, and a
// second writer (a copy whose wait ran out) appending right after a failed
// write or not: every record the writer reports written is a line of its
// own that parses, nothing the second writer added is removed (its record
// lands whole, after the piece that could then not be cut back), and only
// with the lock free, working cut-backs and no second writer does no piece
// of a failed record stay.
TEST(FileTraceSink, WritesCutAtRandomBytesLeaveEveryReportedRecordALineOfItsOwn) {
  constexpr int kRecords = 240;
  const std::string log = "/l/teskar.jsonl";
  std::vector<std::string> lines;
  for (int index = 0; index < kRecords; ++index) lines.push_back(logRecordLine(0, index));
  for (const bool held : {false, true}) {
    for (const bool cut_back_fails : {false, true}) {
      for (const bool others_add : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "held " << held << " cut-back fails " << cut_back_fails
                                          << " others add " << others_add);
        test::MemoryFileSystem memory;
        memory.limitWriteChunk(200);  // a record goes in over several writes
        memory.putFile(log, "");
        LogDisk disk(memory);
        disk.failCutBacks(cut_back_fails);
        const FileHandle holder = memory.open(log, OpenMode::append, kPrivateFileMode).value();
        if (held) ASSERT_TRUE(memory.tryLock(holder).value());
        std::mt19937 random(8700u + held * 4u + cut_back_fails * 2u + others_add);
        LogAppendState state;
        std::vector<char> reported(kRecords);
        // The second writer finds the lock held (by the first writer or by
        // the holder) and, once its wait ran out, appends without it.
        LogAppendState second_state;
        std::vector<std::string> others;
        const auto second = [&](int index) {
          others.push_back(logRecordLine(1, index));
          EXPECT_TRUE(appendFile(memory, "/l", log, others.back(), second_state).has_value());
        };
        for (int index = 0; index < kRecords; ++index) {
          const std::string& line = lines[static_cast<std::size_t>(index)];
          if (random() % 3 == 0) {
            std::function<void()> meanwhile;
            if (others_add) meanwhile = [&second, index] { second(index); };
            disk.failAfter(random() % line.size(), meanwhile);
          }
          reported[static_cast<std::size_t>(index)] = appendFile(disk, "/l", log, line, state).has_value();
          disk.endFailures();
        }
        memory.close(holder);
        const std::size_t failed = static_cast<std::size_t>(std::count(reported.begin(), reported.end(), 0));
        EXPECT_GT(failed, kRecords / 6u);
        const std::size_t pieces = checkLogLines(memory.contents(log), lines, reported, others);
        if (!held && !cut_back_fails && !others_add) {
          EXPECT_EQ(pieces, 0u) << "under the lock a failed write is cut off again";
        } else {
          EXPECT_GT(pieces, 0u) << "the case left pieces to step over";
        }
        EXPECT_EQ(memory.openCount(), 0u);
      }
    }
  }
}

// A writer that holds the log's lock for ever (a copy that hangs, or
// another user's process) costs one wait, after which each record tries
// the lock once and goes in without it for a while; then one wait again.
// The lock free again is taken at once, and a failed write is then cut off
// again.
TEST(FileTraceSink, ALockHeldForEverCostsOneWaitAWhileNotOnePerRecord) {
  const std::string log = "/l/teskar.jsonl";
  test::MemoryFileSystem memory;
  memory.putFile(log, "");
  LogDisk disk(memory);
  const FileHandle holder = memory.open(log, OpenMode::append, kPrivateFileMode).value();
  ASSERT_TRUE(memory.tryLock(holder).value());
  FileTraceSink sink{&disk, "/l", log, true};
  std::vector<std::string> lines;
  const auto write = [&](int index) {
    const TraceField field = TraceField::ofI64("index", index);
    const TraceRecord record = trayRecord(&field, 1);
    lines.push_back(sinkLine(record, true));
    EXPECT_TRUE(sink.sink()(record).has_value());
  };

  write(0);
  const std::size_t wait_sleeps = disk.sleeps();
  ASSERT_GT(wait_sleeps, 0u) << "the first record waited";
  EXPECT_EQ(disk.tries(), wait_sleeps + 1);
  for (int index = 1; index < 1000; ++index) write(index);
  EXPECT_EQ(disk.sleeps(), wait_sleeps) << "no record after the wait ran out waited";
  EXPECT_EQ(disk.tries(), wait_sleeps + 1000) << "each tried the lock once";

  disk.advanceClock(10'000'000'000);
  write(1000);
  write(1001);
  EXPECT_EQ(disk.sleeps(), 2 * wait_sleeps) << "a while later, one wait again";

  memory.close(holder);
  const std::size_t tries = disk.tries();
  const std::size_t cut = memory.truncateCount();
  disk.failAfter(30);
  ::testing::internal::CaptureStderr();
  write(1002);
  (void)::testing::internal::GetCapturedStderr();
  lines.pop_back();
  write(1003);
  EXPECT_EQ(disk.tries(), tries + 2) << "the lock was free at once";
  EXPECT_EQ(memory.truncateCount(), cut + 1) << "the failed write was cut off again";
  EXPECT_EQ(disk.sleeps(), 2 * wait_sleeps);
  std::string all;
  for (const std::string& line : lines) all += line;
  EXPECT_EQ(memory.contents(log), all);
}

// Turns this forked copy of the test into another user of the machine,
// "nobody"; false when it cannot (not root, or no such user).
bool becomeAnotherUser() {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr || ::geteuid() != 0) return false;
  return ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0 &&
         ::geteuid() == user->pw_uid;
}

constexpr int kSkipped = 77;

// The log file on disk, in a folder everyone may reach, as an older version
// left it (readable by everyone): another user opens it and holds its lock
// for ever, while this user's program logs on a disk that fills. Every
// record reported written is a whole line that parses; the piece of the one
// that failed part-way stays a line apart; the first record waited once for
// the lock, and every later one only tried it once.
TEST(FileTraceSink, AnotherUserHoldingTheLockForEverStallsNoRecordAndTearsNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const testing::ScratchFolder scratch("teskar-log-user");
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string folder = scratch.path() + "/logs";
  const std::string log = folder + "/teskar.jsonl";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string earlier = logRecordLine(2, 0);
  ASSERT_TRUE(writeWholeFile(posixFileSystem(), log, earlier, 0644).has_value());

  testing::Bell holding;
  testing::ForkedChild holder([&] {
    if (!becomeAnotherUser()) return kSkipped;
    const int fd = ::open(log.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    holding.ring();
    for (;;) ::pause();
  });
  holding.letGoOfRinging();
  if (!holding.waitForRing()) {
    if (holder.wait() == kSkipped) GTEST_SKIP() << "cannot become another user";
    FAIL() << "the other user could not lock the log";
  }

  constexpr int kRecords = 1500;
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (int index = 0; index < kRecords; ++index) {
    lines.push_back(logRecordLine(0, index));
    if (index < kRecords * 2 / 3) bytes += lines.back().size();
  }
  // The disk fills two thirds of the way, inside a record.
  const rlim_t limit = static_cast<rlim_t>(earlier.size() + bytes + 17);
  std::vector<char> reported(kRecords);
  std::size_t counts[3] = {};  // sleeps of the first record, later sleeps, later tries
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  testing::ForkedChild writer([&] {
    testing::limitFileSize(limit);
    LogDisk disk(posixFileSystem());
    LogAppendState state;
    for (int index = 0; index < kRecords; ++index) {
      reported[index] = appendFile(disk, folder, log, lines[index], state) ? 1 : 0;
      if (index == 0) counts[0] = disk.sleeps();
    }
    counts[1] = disk.sleeps() - counts[0];
    counts[2] = disk.tries() - counts[0] - 1;
    const bool sent = ::write(results[1], reported.data(), reported.size()) == kRecords &&
                      ::write(results[1], counts, sizeof counts) == sizeof counts;
    return sent ? 0 : 1;
  });
  ::close(results[1]);
  std::size_t got = 0;
  for (char* into : {reported.data(), reinterpret_cast<char*>(counts)}) {
    const std::size_t wanted = into == reported.data() ? reported.size() : sizeof counts;
    for (std::size_t part = 0; part < wanted;) {
      const ssize_t n = ::read(results[0], into + part, wanted - part);
      if (n <= 0) break;
      part += static_cast<std::size_t>(n);
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(results[0]);
  ASSERT_EQ(writer.wait(), 0);
  ASSERT_EQ(got, reported.size() + sizeof counts);
  holder.kill();
  (void)holder.wait();

  EXPECT_GT(counts[0], 0u) << "the first record waited for the lock";
  EXPECT_EQ(counts[1], 0u) << "no later record waited";
  EXPECT_EQ(counts[2], static_cast<std::size_t>(kRecords - 1)) << "each later record tried the lock once";
  const std::string text = testing::readDiskFile(log);
  ASSERT_TRUE(text.starts_with(earlier));
  const std::size_t pieces = checkLogLines(text.substr(earlier.size()), lines, reported, {});
  EXPECT_EQ(pieces, 1u) << "the record the disk filled in";
  const auto written = static_cast<std::size_t>(std::count(reported.begin(), reported.end(), 1));
  EXPECT_EQ(written, static_cast<std::size_t>(kRecords * 2 / 3));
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
      if (!becomeAnotherUser()) return kSkipped;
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
// in it are the user's alone.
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
