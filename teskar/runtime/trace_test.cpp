#include "teskar/runtime/trace.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "teskar/runtime/json.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"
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
