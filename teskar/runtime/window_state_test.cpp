#include "teskar/runtime/window_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "teskar/runtime/runtime.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr std::string_view kDir = "/home/u/Library/Application Support/app/State";
constexpr std::string_view kPath = "/home/u/Library/Application Support/app/State/windows.zon";

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.file_system = &fs_;
    (void)settings_.directory.assign(kDir, Error::NoSpaceLeft);
    (void)settings_.path.assign(kPath, Error::NoSpaceLeft);
    settings_.enabled = true;
  }

  static WindowStateRecord state(std::uint64_t id, std::string_view label, float x, float width) {
    return {id, label, "Orvalis Duvuduz", x, 0, width, 860, 2, true, true, false, false};
  }

  test::MemoryFileSystem fs_;
  WindowStateSettings settings_;
};

TEST_F(WindowStateFile, RecordsAreMergedByLabelInTheirFirstOrder) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  ASSERT_TRUE(saveWindowState(settings_, {2, "inspector", "Insp", -8, 0.5f, 400, 300, 1, true, false, true, false}));
  EXPECT_EQ(fs_.contents(kPath),
            ".{\n"
            "  .windows = .{\n"
            "    .{ .id = 1, .label = \"main\", .title = \"Orvalis Duvuduz\", .open = true, .focused = true, "
            ".x = 0, .y = 0, .width = 1360, .height = 860, .scale = 2, .maximized = false, .fullscreen = false },\n"
            "    .{ .id = 2, .label = \"inspector\", .title = \"Insp\", .open = true, .focused = false, "
            ".x = -8, .y = 0.5, .width = 400, .height = 300, .scale = 1, .maximized = true, .fullscreen = false },\n"
            "  },\n"
            "}\n");

  // A later report of "main" changes its line only, in place.
  const std::string before = fs_.contents(kPath);
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 100, 1200)));
  const std::string after = fs_.contents(kPath);
  const auto second_line = [](const std::string& text) {
    const auto start = text.find("    .{ .id = 2");
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_EQ(second_line(after), second_line(before));
  EXPECT_NE(after.find(".x = 100, .y = 0, .width = 1200,"), std::string::npos);
  EXPECT_LT(after.find("\"main\""), after.find("\"inspector\""));
  EXPECT_EQ(fs_.namesIn(kDir), std::vector<std::string>{"windows.zon"});
}

TEST_F(WindowStateFile, SameIdUnderANewLabelReplacesTheRecord) {
  ASSERT_TRUE(saveWindowState(settings_, state(3, "old", 0, 100)));
  ASSERT_TRUE(saveWindowState(settings_, state(3, "new", 0, 200)));
  WindowStateList list;
  readWindowStates(fs_.contents(kPath), list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.records[0].label.view(), "new");
  EXPECT_EQ(list.records[0].width, 200);
}

TEST_F(WindowStateFile, SeventeenthLabelIsNotSaved) {
  for (int i = 0; i < 16; ++i) {
    const std::string label = "w" + std::to_string(i);
    ASSERT_TRUE(saveWindowState(settings_, state(0, label, static_cast<float>(i), 100)));
  }
  const std::string full = fs_.contents(kPath);
  ASSERT_TRUE(saveWindowState(settings_, state(0, "w16", 0, 100)));
  EXPECT_EQ(fs_.contents(kPath), full);
  WindowStateList list;
  readWindowStates(full, list);
  EXPECT_EQ(list.count, 16u);
}

TEST_F(WindowStateFile, NothingIsWrittenWhileOffOrWithoutLabel) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "", 0, 100)));
  settings_.enabled = false;
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 100)));
  EXPECT_FALSE(fs_.exists(kPath));
  EXPECT_FALSE(fs_.isDirectory(kDir));
}

TEST_F(WindowStateFile, FailedWriteKeepsThePreviousFileWhole) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  const std::string saved = fs_.contents(kPath);
  fs_.failAtPrefix(std::string(kPath) + ".", Error::NoSpaceLeft);
  const Status result = saveWindowState(settings_, state(2, "second", 0, 100));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::NoSpaceLeft);
  EXPECT_EQ(fs_.contents(kPath), saved);
}

// Links put at the temporary names a save draws are passed by (and left
// alone) and the state saved; on a disk that fills at any byte the file is
// the old text or the new one.
TEST_F(WindowStateFile, SavesPastPlantedTemporaryNamesAndNeverTearsOnAFullDisk) {
  fs_.plantBeforeCreate(FileKind::symlink, 3);
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  EXPECT_EQ(fs_.namesIn(kDir).size(), 4u);
  const std::string first = fs_.contents(kPath);
  ASSERT_NE(first.find("\"main\""), std::string::npos);

  test::MemoryFileSystem full;
  settings_.file_system = &full;
  full.putFile(kPath, first);
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 5, 400)));
  const std::string second = full.contents(kPath);
  for (std::size_t room = 0; room <= second.size(); room += 7) {
    full.putFile(kPath, first);
    full.limitWriteChunk(50);
    full.limitCapacity(first.size() + room);
    const Status saved = saveWindowState(settings_, state(2, "inspector", 5, 400));
    EXPECT_EQ(full.contents(kPath), saved ? second : first) << room;
    EXPECT_FALSE(full.hasTemporaryOf(kPath)) << room;
    full.limitCapacity(SIZE_MAX);
  }
}

TEST_F(WindowStateFile, FieldsWrittenInsideATitleNeverOverrideTheRecord) {
  const WindowStateRecord draft{1, "main", "Draft .x = 5000 .open = false", 12, 0, 1360, 860, 2, true, true, false, false};
  ASSERT_TRUE(saveWindowState(settings_, draft));
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector .label = \"main\"", 40, 400)));
  WindowStateList list;
  readWindowStates(fs_.contents(kPath), list);
  ASSERT_EQ(list.count, 2u);
  const WindowStateRecord main = list.records[0].view();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Draft .x = 5000 .open = false");
  EXPECT_EQ(main.x, 12);
  EXPECT_TRUE(main.open);
  EXPECT_EQ(list.records[1].label.view(), "inspector .label = \"main\"");
  EXPECT_EQ(list.records[1].x, 40);
  const auto found = findWindowState(fs_.contents(kPath), "main");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 1u);
}

TEST_F(WindowStateFile, UnreadableOrForeignTextCountsAsNoRecords) {
  fs_.putFile(kPath, "not a state file at all {");
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  WindowStateList list;
  readWindowStates(fs_.contents(kPath), list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.records[0].label.view(), "main");
}

TEST(WindowStateText, StringsRoundTripThroughTheWriterAndReader) {
  const std::string texts[] = {
      "plain",
      "say \"hi\"\nnext line",
      std::string("tab\there, cr\r, back\\slash, bell\x07, nul") + '\0' + "\x1f end",
      "\x7f and UTF-8 \xc3\xa9",
  };
  for (const std::string& text : texts) {
    char out[256];
    ByteWriter writer(out, sizeof out);
    ASSERT_TRUE(writeStateString(writer, text));
    const std::string record = ".{ .title = " + std::string(writer.view()) + " }";
    char decoded[256];
    const auto back = parseStringField(record, ".title", decoded);
    ASSERT_TRUE(back) << record;
    EXPECT_EQ(*back, text);
  }
  char out[64];
  ByteWriter writer(out, sizeof out);
  ASSERT_TRUE(writeStateString(writer, std::string("a\x01\"\n")));
  EXPECT_EQ(writer.view(), R"("a\x01\"\n")");
}

TEST(WindowStateText, StringFieldRejectsWhatTheWriterNeverProduces) {
  struct Case {
    std::string record;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"(.label = "ok")", "ok"},
      {R"(.label="\x4A\x4b")", "JK"},
      {R"(.label = "bad \q escape")", std::nullopt},
      {R"(.label = "bad \x4g hex")", std::nullopt},
      {".label = \"raw\nbreak\"", std::nullopt},
      {R"(.label = "no end)", std::nullopt},
      {R"(.label "no equals")", std::nullopt},
      {R"(.title = "t")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    char decoded[64];
    const auto value = parseStringField(c.record, ".label", decoded);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
  // A decoded text larger than the caller's buffer is refused.
  char small[2];
  EXPECT_FALSE(parseStringField(R"(.label = "a\tb")", ".label", small));
}

TEST(WindowStateText, RecordFieldsFallBackToTheirDefaults) {
  char title[64];
  const WindowStateRecord full = parseRecord(
      ".{ .id = 7, .label = \"main\", .title = \"T\", .open = false, .focused = true, .x = -8, .y = 0.5, "
      ".width = 1360, .height = 860, .scale = 2, .maximized = true, .fullscreen = true }",
      "main", title);
  EXPECT_EQ(full.id, 7u);
  EXPECT_EQ(full.title, "T");
  EXPECT_FALSE(full.open);
  EXPECT_TRUE(full.focused);
  EXPECT_EQ(full.x, -8);
  EXPECT_EQ(full.y, 0.5f);
  EXPECT_EQ(full.width, 1360);
  EXPECT_EQ(full.scale, 2);
  EXPECT_TRUE(full.maximized);
  EXPECT_TRUE(full.fullscreen);

  const WindowStateRecord broken =
      parseRecord(".{ .id = 99999999999999999999, .width = nan, .height = 1.2.3, .open = yes }", "w", title);
  EXPECT_EQ(broken.id, 0u);
  EXPECT_EQ(broken.label, "w");
  EXPECT_EQ(broken.title, "");
  EXPECT_TRUE(broken.open);
  EXPECT_EQ(broken.width, 720);
  EXPECT_EQ(broken.height, 480);
  EXPECT_EQ(broken.scale, 1);

  // Field names inside a quoted label or title are text, not fields.
  const WindowStateRecord quoted = parseRecord(
      ".{ .label = \"a .title = \\\"x\\\"\", .title = \"see .x = 9 .open = false\", .x = 5, .y = 6 }", "a", title);
  EXPECT_EQ(quoted.title, "see .x = 9 .open = false");
  EXPECT_EQ(quoted.x, 5);
  EXPECT_TRUE(quoted.open);
  const WindowStateRecord missing = parseRecord(".{ .label = \"a\", .title = \".x = 5\", .open = true }", "a", title);
  EXPECT_EQ(missing.x, 0);
}

TEST(WindowStateText, ReaderSkipsRecordsWithoutLabelAndHonoursBracesInStrings) {
  const std::string text =
      ".{\n  .windows = .{\n"
      "    .{ .id = 1, .title = \"no label\" },\n"
      "    .{ .id = 2, .label = \"\", .x = 1 },\n"
      "    .{ .id = 3, .label = \"br}ace\", .title = \"x\\\"}\", .x = 30 },\n"
      "    .{ .id = 4, .label = \"main\", .x = 40 },\n"
      "  },\n}\n";
  WindowStateList list;
  readWindowStates(text, list);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.records[0].label.view(), "br}ace");
  EXPECT_EQ(list.records[0].title.view(), "x\"}");
  EXPECT_EQ(list.records[0].x, 30);
  const auto main = findWindowState(text, "main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->id, 4u);
  EXPECT_EQ(main->x, 40);
  EXPECT_FALSE(findWindowState(text, "other"));
}

}  // namespace
}  // namespace teskar
