#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/base64.hpp"
#include "app/document_commands.hpp"
#include "app/json_string.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"

namespace teskar::orvalis {
namespace {

namespace fs = std::filesystem;

// The real file layer, with call counting and injectable failures.
class TestFiles : public PosixDocumentFiles {
 public:
  int calls = 0;
  std::optional<int> fail_size_errno;
  std::optional<int> fail_write_errno;
  std::optional<int> fail_sync_errno;
  // Bytes already in each new temporary file, as if left by an earlier write.
  std::string stale_bytes;
  int closes = 0;

  // The name and mode of every file a save made, and the folder's entries at
  // that moment.
  struct Made {
    std::string name;
    std::uint32_t mode = 0;
  };
  std::vector<Made> made;

  Status beginSave(std::string_view target, PendingSave& save) override {
    ++calls;
    return PosixDocumentFiles::beginSave(target, save);
  }

 protected:
  Result<DocumentFile> createFileAt(DocumentFile folder, const char* name, std::uint32_t mode) override {
    made.push_back({name, mode});
    auto file = PosixDocumentFiles::createFileAt(folder, name, mode);
    if (file && !stale_bytes.empty()) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(stale_bytes.data());
      if (!PosixDocumentFiles::writeAt(*file, std::span(bytes, stale_bytes.size()), 0)) return fail(Error::FileSystemFailed);
    }
    return file;
  }

 public:
  Result<DocumentFile> openForReading(std::string_view path) override {
    ++calls;
    return PosixDocumentFiles::openForReading(path);
  }
  Result<std::size_t> writeAt(DocumentFile file, std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    ++calls;
    if (fail_write_errno) return fail(errorFromErrno(*fail_write_errno));
    return PosixDocumentFiles::writeAt(file, bytes, offset);
  }
  Result<std::uint64_t> size(DocumentFile file) override {
    ++calls;
    if (fail_size_errno) return fail(errorFromErrno(*fail_size_errno));
    return PosixDocumentFiles::size(file);
  }
  Status sync(DocumentFile file) override {
    ++calls;
    if (fail_sync_errno) return fail(errorFromErrno(*fail_sync_errno));
    return PosixDocumentFiles::sync(file);
  }
  void close(DocumentFile file) override {
    ++closes;
    PosixDocumentFiles::close(file);
  }
};

std::string jsonText(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DocumentCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvf-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    app.files = &files;
    output.resize(1 << 20);
  }
  void TearDown() override {
    closeDocumentFiles(app);
    fs::remove_all(dir);
  }

  Result<std::string> run(DocumentCommandHandler handler, std::string_view payload = "null") {
    auto reply = handler(app, payload, output);
    if (!reply) return fail(reply.error());
    return std::string(*reply);
  }
  void expectReply(DocumentCommandHandler handler, std::string_view payload, std::string_view reply) {
    auto result = run(handler, payload);
    ASSERT_TRUE(result.has_value()) << errorName(result.error());
    EXPECT_EQ(*result, reply);
  }
  void expectError(DocumentCommandHandler handler, std::string_view payload, Error error) {
    auto result = run(handler, payload);
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), error) << errorName(result.error());
  }
  // Runs the steps and answers "ok" or the error name of each, space-separated.
  using Step = std::pair<DocumentCommandHandler, std::string>;
  std::string outcomes(const std::vector<Step>& steps) {
    std::string out;
    for (const auto& [handler, payload] : steps) {
      auto reply = run(handler, payload);
      out += reply ? std::string("ok") : std::string(errorName(reply.error()));
      out += ' ';
    }
    return out;
  }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  // Files in the test folder other than `keep`.
  std::vector<std::string> strayFiles(std::string_view keep) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string readWholeFile(std::string_view file) {
    std::string content;
    std::array<std::uint8_t, kReadChunkBytes> bytes;
    for (;;) {
      auto chunk = run(readFileChunk);
      if (!chunk) {
        ADD_FAILURE() << errorName(chunk.error());
        return content;
      }
      if (*chunk == "\"\"") return content;
      auto count = decodeBase64(std::string_view(*chunk).substr(1, chunk->size() - 2), bytes);
      if (!count) {
        ADD_FAILURE() << "bad base64 from " << file;
        return content;
      }
      content.append(reinterpret_cast<const char*>(bytes.data()), *count);
    }
  }

  fs::path dir;
  TestFiles files;
  App app;
  std::vector<char> output;
};

constexpr std::string_view kOk = R"({"ok":true})";

TEST_F(DocumentCommands, SavesChunksAndReportsTheByteCount) {
  const std::string doc = path("Notes.orvf");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  expectReply(appendFile, R"("")", kOk);
  expectReply(appendFile, R"("REVG")", kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":6})");
  EXPECT_EQ(readAll(doc), "ABCDEF");
  EXPECT_TRUE(strayFiles("Notes.orvf").empty());
  expectError(finishFile, "null", Error::NoOpenFile);
}

TEST_F(DocumentCommands, PaddedGroupsAnywhereInAChunkAppendTheirBytes) {
  const std::string doc = path("x.orvf");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QQ==QUJD")", kOk);
  expectReply(appendFile, R"("QQ=B")", kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":6})");
  EXPECT_EQ(readAll(doc), std::string("AABCA\x01", 6));
}

TEST_F(DocumentCommands, UnfinishedSaveLeavesThePreviousDocument) {
  const std::string doc = path("keep.orvf");
  writeFile(doc, "old document");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  expectReply(appendFile, R"("REVG")", kOk);
  expectReply(cancelFile, "null", kOk);
  EXPECT_EQ(readAll(doc), "old document");
  EXPECT_TRUE(strayFiles("keep.orvf").empty());
  expectError(finishFile, "null", Error::NoOpenFile);
}

// Two saves of the page that overlap: the second begin is refused and the
// first save goes on to write exactly its own bytes.
TEST_F(DocumentCommands, BeginWhileASaveIsOpenIsRefused) {
  const std::string doc = path("a.orvf");
  writeFile(doc, "old");
  expectReply(beginFile, jsonText(doc), kOk);
  expectError(beginFile, jsonText(doc), Error::SaveInProgress);
  expectError(beginFile, jsonText(path("b.orvf")), Error::SaveInProgress);
  expectReply(appendFile, R"("SGVsbG8K")", kOk);
  EXPECT_EQ(readAll(doc), "old");
  expectReply(finishFile, "null", R"({"ok":true,"bytes":6})");
  EXPECT_EQ(readAll(doc), "Hello\n");
  EXPECT_TRUE(strayFiles("a.orvf").empty());
  expectError(finishFile, "null", Error::NoOpenFile);
  // Finished, a new save may begin.
  expectReply(beginFile, jsonText(path("b.orvf")), kOk);
  expectReply(cancelFile, "null", kOk);
}

TEST_F(DocumentCommands, FailedBeginLeavesNoSaveOpen) {
  expectError(beginFile, jsonText(path("missing/b.orvf")), Error::FileNotFound);
  expectError(finishFile, "null", Error::NoOpenFile);
  expectError(appendFile, R"("QUJD")", Error::NoOpenFile);
  EXPECT_TRUE(strayFiles("").empty());
  expectReply(cancelFile, "null", kOk);
  expectError(finishFile, "null", Error::NoOpenFile);
  expectReply(beginFile, jsonText(path("b.orvf")), kOk);
}

// After a write error the save is failed: later chunks are refused, finish
// answers the error, and the document and its folder are as before.
TEST_F(DocumentCommands, WriteErrorFailsTheWholeSave) {
  const std::string doc = path("a.orvf");
  writeFile(doc, "kept");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  files.fail_write_errno = EIO;
  expectError(appendFile, R"("QUJD")", Error::FileSystemFailed);
  files.fail_write_errno.reset();
  EXPECT_TRUE(strayFiles("a.orvf").empty());
  expectError(appendFile, R"("REVG")", Error::FileSystemFailed);
  expectError(beginFile, jsonText(doc), Error::SaveInProgress);
  expectError(finishFile, "null", Error::FileSystemFailed);
  EXPECT_EQ(readAll(doc), "kept");
  EXPECT_TRUE(strayFiles("a.orvf").empty());
  expectError(finishFile, "null", Error::NoOpenFile);

  // Cancel ends a failed save too.
  expectReply(beginFile, jsonText(doc), kOk);
  files.fail_write_errno = ENOSPC;
  expectError(appendFile, R"("QUJD")", Error::NoSpaceLeft);
  files.fail_write_errno.reset();
  expectReply(cancelFile, "null", kOk);
  EXPECT_EQ(readAll(doc), "kept");

  // A fresh save counts from 0.
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("REVG")", kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readAll(doc), "DEF");
}

TEST_F(DocumentCommands, FailedSyncReportsTheErrorAndKeepsTheDocument) {
  const std::string doc = path("a.orvf");
  writeFile(doc, "kept");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("REVG")", kOk);
  files.fail_sync_errno = ENOSPC;
  expectError(finishFile, "null", Error::NoSpaceLeft);
  EXPECT_EQ(readAll(doc), "kept");
  EXPECT_TRUE(strayFiles("a.orvf").empty());
}

// A real file-size limit: the second chunk crosses it part way. The save
// fails as a whole and the old document stays byte for byte.
TEST_F(DocumentCommands, SaveCrossingTheFileSizeLimitLeavesTheDocumentWhole) {
  const std::string doc = path("limit.orvf");
  const std::string old(5000, 'o');
  writeFile(doc, old);
  std::string a_chunk;
  std::string b_chunk;
  for (int i = 0; i < 1000; ++i) {
    a_chunk += "QUFB";  // AAA
    b_chunk += "QkJC";  // BBB
  }
  const std::vector<Step> steps = {{beginFile, jsonText(doc)},
                                   {appendFile, jsonText(a_chunk)},
                                   {appendFile, jsonText(b_chunk)},
                                   {appendFile, R"("Q0ND")"},
                                   {finishFile, "null"}};
  // In a child process, so the limit stays there.
  EXPECT_EXIT(
      {
        testing::limitFileSize(4096);
        std::fprintf(stderr, "%s\n", outcomes(steps).c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^ok ok FileTooBig FileTooBig FileTooBig \n$");
  EXPECT_EQ(readAll(doc), old);
  EXPECT_TRUE(strayFiles("limit.orvf").empty());
}

// Bytes beyond the written length never reach the document.
TEST_F(DocumentCommands, TemporaryFileIsCutToTheWrittenLengthBeforeTheRename) {
  const std::string doc = path("cut.orvf");
  files.stale_bytes = "stale bytes left behind";
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readAll(doc), "ABC");
}

TEST_F(DocumentCommands, ReadOnlyDocumentIsRefusedAtBegin) {
  const std::string doc = path("locked.orvf");
  writeFile(doc, "locked");
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  expectError(beginFile, jsonText(doc), Error::AccessDenied);
  expectError(appendFile, R"("QUJD")", Error::NoOpenFile);
  expectError(finishFile, "null", Error::NoOpenFile);
  EXPECT_EQ(readAll(doc), "locked");
  EXPECT_TRUE(strayFiles("locked.orvf").empty());
}

// Saving through a symbolic link replaces the document it leads to and keeps
// the link; the temporary file is made beside that document.
TEST_F(DocumentCommands, SaveThroughASymbolicLinkWritesTheLinkedDocument) {
  fs::create_directory(dir / "real");
  const std::string real = path("real/doc.orvf");
  const std::string link = path("link.orvf");
  writeFile(real, "old");
  fs::create_symlink(real, link);
  expectReply(beginFile, jsonText(link), kOk);
  ASSERT_EQ(files.made.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "real" / files.made[0].name)) << "made beside the linked document";
  expectReply(appendFile, R"("QUJD")", kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(readAll(real), "ABC");
  EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "doc.orvf");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

  // A link that leads nowhere is refused and left alone.
  const std::string dangling = path("dangling.orvf");
  fs::create_symlink(path("real/none.orvf"), dangling);
  expectError(beginFile, jsonText(dangling), Error::FileNotFound);
  EXPECT_TRUE(fs::is_symlink(dangling));
}

// Folders, pipes and the like are refused when the file is opened, for
// reading and for writing, and a pipe never blocks.
TEST_F(DocumentCommands, OnlyRegularFilesAreOpened) {
  fs::create_directory(dir / "folder.orvf");
  fs::create_directory(dir / "folder.txt");
  ASSERT_EQ(::mkfifo(path("pipe.orvf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
  const std::tuple<DocumentCommandHandler, std::string, Error> cases[] = {
      {beginFile, "folder.orvf", Error::IsADirectory},
      {beginFile, "pipe.orvf", Error::NotARegularFile},
      {beginReadFile, "folder.txt", Error::IsADirectory},
      {beginReadFile, "pipe.txt", Error::NotARegularFile},
  };
  for (const auto& [handler, name, error] : cases) {
    SCOPED_TRACE(name);
    expectError(handler, jsonText(path(name)), error);
  }
  expectError(finishFile, "null", Error::NoOpenFile);
  expectError(readFileChunk, "null", Error::NoOpenFile);
  EXPECT_TRUE(fs::is_directory(dir / "folder.orvf"));
  EXPECT_TRUE(fs::is_fifo(path("pipe.orvf")));
  EXPECT_EQ(strayFiles("").size(), 4u);
}

// The new file of a save is made readable by the user only and given the
// document's permission bits before any byte is written, so no one who may
// not read the document reads the new content. Only permission bits carry
// over: a set-user-id or set-group-id bit never does (as root, on another
// user's file, too). A new document gets 0666 reduced by the umask.
TEST_F(DocumentCommands, NewFileIsPrivateUntilItHasTheDocumentsPermissionBits) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // none: a new document
    std::uint32_t created;
    unsigned saved;
  };
  const Case cases[] = {
      {"private.orvf", 0600, 0600, 0600},  {"group.orvf", 0640, 0600, 0640}, {"shared.orvf", 0755, 0600, 0755},
      {"set-id.orvf", 06777, 0600, 0777},  {"new.orvf", std::nullopt, 0666, 0644},
  };
  const mode_t old_mask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = path(c.name);
    if (c.existing) {
      writeFile(doc, "old");
      // Another user's file, where root can make one.
      if (*c.existing == 06777 && ::geteuid() == 0) {
        ASSERT_EQ(::chown(doc.c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(::chmod(doc.c_str(), *c.existing), 0);
    }
    files.made.clear();
    expectReply(beginFile, jsonText(doc), kOk);
    ASSERT_EQ(files.made.size(), 1u);
    EXPECT_EQ(files.made[0].mode, c.created) << "the mode the file is created with";
    const std::string made = path(files.made[0].name);
    EXPECT_EQ(testing::diskModeOf(made), c.saved) << "its bits before the first byte";
    EXPECT_EQ(fs::file_size(made), 0u);
    expectReply(appendFile, R"("QUJD")", kOk);
    expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
    EXPECT_EQ(readAll(doc), "ABC");
    EXPECT_EQ(testing::diskModeOf(doc), c.saved);
  }
  ::umask(old_mask);
  EXPECT_EQ(strayFiles("").size(), std::size(cases));
}

// The new file's name is hidden and cannot be foreseen: no process id, no
// counter, a different name for every save.
TEST_F(DocumentCommands, NewFileNamesCannotBeForeseen) {
  const std::string doc = path("a.orvf");
  for (int i = 0; i < 8; ++i) {
    expectReply(beginFile, jsonText(doc), kOk);
    expectReply(cancelFile, "null", kOk);
  }
  ASSERT_EQ(files.made.size(), 8u);
  std::set<std::string> names;
  for (const auto& made : files.made) {
    const std::string& name = made.name;
    // One random number between the stem and the suffix: no process id or
    // counter beside it (a number that happens to hold the process id's
    // digits is no sign of one).
    EXPECT_TRUE(isTemporaryFileName(name, ".orvf-save-")) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 8u);
  EXPECT_TRUE(strayFiles("").empty());
}

// The document's folder is replaced by a link to another folder between
// begin and finish: the save lands in the folder it began in (now under
// another name), and nothing in the other folder changes.
TEST_F(DocumentCommands, SaveLandsInTheFolderItBeganIn) {
  fs::create_directory(dir / "docs");
  fs::create_directory(dir / "other");
  writeFile(path("docs/a.orvf"), "old");
  writeFile(path("other/a.orvf"), "other's");
  expectReply(beginFile, jsonText(path("docs/a.orvf")), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  fs::rename(dir / "docs", dir / "moved");
  fs::create_directory_symlink(dir / "other", dir / "docs");
  // What someone may put in the other folder under the save's own name.
  writeFile(path("other/" + files.made.at(0).name), "planted");

  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readAll(path("moved/a.orvf")), "ABC");
  EXPECT_EQ(readAll(path("other/a.orvf")), "other's");
  EXPECT_EQ(readAll(path("other/" + files.made[0].name)), "planted");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "moved"), fs::directory_iterator()), 1);
}

// A save whose new file was taken away or swapped cannot land: finish fails
// and the document stays.
TEST_F(DocumentCommands, SaveWhoseNewFileWasSwappedFails) {
  const std::string doc = path("a.orvf");
  writeFile(doc, "old");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  const std::string made = path(files.made.at(0).name);
  fs::rename(made, path("elsewhere"));
  writeFile(made, "swapped");
  expectError(finishFile, "null", Error::FileSystemFailed);
  EXPECT_EQ(readAll(doc), "old");

  // The folder gone with the new file in it.
  fs::create_directory(dir / "gone");
  expectReply(beginFile, jsonText(path("gone/b.orvf")), kOk);
  fs::remove_all(dir / "gone");
  expectError(finishFile, "null", Error::FileNotFound);
  expectError(finishFile, "null", Error::NoOpenFile);
}

TEST_F(DocumentCommands, BadPathsAreRefusedBeforeAnyFileCall) {
  const std::vector<std::pair<std::string, Error>> cases = {
      {jsonText("/Users/a/X.ORVF"), Error::InvalidOsselPath},
      {jsonText("a/x.orvf"), Error::InvalidOsselPath},
      {jsonText(""), Error::InvalidOsselPath},
      {jsonText("/Users/a/x.orvf.txt"), Error::InvalidOsselPath},
      {jsonText("/Users/a\\n/x.orvf"), Error::InvalidOsselPath},
      {"\"/Users/a\x1f/x.orvf\"", Error::InvalidOsselPath},
      {std::string("\"/Users/a\0/x.orvf\"", 18), Error::InvalidOsselPath},
      {R"({"path":"/Users/a/x.orvf"})", Error::InvalidJsonString},
      {jsonText("/Users/\\u0061/x.orvf"), Error::UnsupportedJsonEscape},
      {jsonText("/" + std::string(1019, 'a') + ".orvf"), Error::StringTooLong},
  };
  for (const auto& [payload, error] : cases) {
    SCOPED_TRACE(payload);
    expectError(beginFile, payload, error);
  }
  EXPECT_EQ(files.calls, 0);
  expectError(finishFile, "null", Error::NoOpenFile);
}

// Whatever refuses a begin, from its payload to its folder, the save that
// follows it is answered as never opened: a page that checks only the
// finish learns that nothing was saved, and nothing was.
TEST_F(DocumentCommands, EveryRefusedBeginLeavesNoSaveForFinish) {
  const std::string in_dir = dir.string() + "/";
  const struct {
    const char* what;
    std::string payload;
    Error error;
  } cases[] = {
      {"relative path", jsonText("notes.orvf"), Error::InvalidOsselPath},
      {"upper-case extension", jsonText(in_dir + "NOTES.ORVF"), Error::InvalidOsselPath},
      {"control byte", "\"" + in_dir + "a\x01b.orvf\"", Error::InvalidOsselPath},
      {"path over 1,024 bytes", jsonText(in_dir + std::string(kDocumentPathCapacity, 'a') + ".orvf"),
       Error::StringTooLong},
      {"escape not taken", jsonText(in_dir + "\\u0061.orvf"), Error::UnsupportedJsonEscape},
      {"payload not a string", R"({"path":")" + in_dir + R"(a.orvf"})", Error::InvalidJsonString},
      {"missing folder", jsonText(in_dir + "missing/a.orvf"), Error::FileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A save finished before does not count for the refused one.
    expectReply(beginFile, jsonText(path("done.orvf")), kOk);
    expectReply(finishFile, "null", R"({"ok":true,"bytes":0})");
    expectError(beginFile, c.payload, c.error);
    expectError(appendFile, R"("QUJD")", Error::NoOpenFile);
    expectError(finishFile, "null", Error::NoOpenFile);
    expectError(finishFile, "null", Error::NoOpenFile);
    EXPECT_EQ(strayFiles("done.orvf"), std::vector<std::string>{}) << "no file appears";
    expectReply(cancelFile, "null", kOk);
  }
}

TEST_F(DocumentCommands, BadChunksChangeNothing) {
  expectError(appendFile, R"("QUJD")", Error::NoOpenFile);
  expectError(appendFile, R"("QUJ")", Error::InvalidBase64);  // checked before the open file
  const std::string doc = path("c.orvf");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  expectError(appendFile, R"("QQ=")", Error::InvalidBase64);
  expectError(appendFile, "QUJD", Error::InvalidJsonString);
  expectError(appendFile, jsonText(std::string(kBase64ChunkTextCapacity + 4, 'A')), Error::StringTooLong);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readAll(doc), "ABC");
}

TEST_F(DocumentCommands, LargestChunkIsAccepted) {
  const std::string doc = path("big.orvf");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, jsonText(std::string(kBase64ChunkTextCapacity, 'A')), kOk);
  expectReply(finishFile, "null", R"({"ok":true,"bytes":73728})");
  EXPECT_EQ(fs::file_size(doc), 73728u);
}

// A finish refused for its answer's room saves nothing; the save stays open
// and the next finish puts it in place.
TEST_F(DocumentCommands, FinishReplyNeedsRoomInTheOutput) {
  const std::string doc = path("d.orvf");
  writeFile(doc, "old");
  expectReply(beginFile, jsonText(doc), kOk);
  expectReply(appendFile, R"("QUJD")", kOk);
  std::array<char, 8> small;
  auto reply = finishFile(app, "null", small);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), Error::NoSpaceLeft);
  EXPECT_EQ(readAll(doc), "old");
  expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readAll(doc), "ABC");
}

// A page that retries a finish, or finishes what it never began, is never
// told that a document was saved: with no save open finish answers
// NoOpenFile, again and again, and the document is as the last save left it.
TEST_F(DocumentCommands, FinishWithNoSaveOpenAnswersNoOpenFileAndLeavesTheDocument) {
  const std::string doc = path("a.orvf");
  const struct {
    const char* what;
    std::function<void()> before;
    const char* document;
  } cases[] = {
      {"no begin at all", [] {}, "old"},
      {"after a failed append",
       [&] {
         expectReply(beginFile, jsonText(doc), kOk);
         expectReply(appendFile, R"("QUJD")", kOk);
         files.fail_write_errno = ENOSPC;
         expectError(appendFile, R"("REVG")", Error::NoSpaceLeft);
         files.fail_write_errno.reset();
         expectError(finishFile, "null", Error::NoSpaceLeft);
       },
       "old"},
      {"after a failed finish",
       [&] {
         expectReply(beginFile, jsonText(doc), kOk);
         expectReply(appendFile, R"("QUJD")", kOk);
         files.fail_sync_errno = ENOSPC;
         expectError(finishFile, "null", Error::NoSpaceLeft);
         files.fail_sync_errno.reset();
       },
       "old"},
      {"after a finished save",
       [&] {
         expectReply(beginFile, jsonText(doc), kOk);
         expectReply(appendFile, R"("QUJD")", kOk);
         expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
       },
       "ABC"},
      {"after a cancelled save",
       [&] {
         expectReply(beginFile, jsonText(doc), kOk);
         expectReply(appendFile, R"("QUJD")", kOk);
         expectReply(cancelFile, "null", kOk);
       },
       "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(doc, "old");
    c.before();
    expectError(finishFile, "null", Error::NoOpenFile);
    expectError(finishFile, "null", Error::NoOpenFile);
    expectError(appendFile, R"("QUJD")", Error::NoOpenFile);
    EXPECT_EQ(readAll(doc), c.document);
    EXPECT_TRUE(strayFiles("a.orvf").empty());
    // The next save goes through.
    expectReply(beginFile, jsonText(doc), kOk);
    expectReply(appendFile, R"("REVG")", kOk);
    expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
    EXPECT_EQ(readAll(doc), "DEF");
  }
}

TEST_F(DocumentCommands, ReadsAFileInChunksUntilAnEmptyString) {
  std::string content(kReadChunkBytes + 1, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  const std::string file = path("photo.png");
  writeFile(file, content);
  expectReply(beginReadFile, jsonText(file), R"({"ok":true,"bytes":196609})");
  auto first = run(readFileChunk);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), base64EncodedSize(kReadChunkBytes) + 2);
  std::array<std::uint8_t, kReadChunkBytes> bytes;
  auto count = decodeBase64(std::string_view(*first).substr(1, first->size() - 2), bytes);
  ASSERT_TRUE(count.has_value());
  ASSERT_EQ(*count, kReadChunkBytes);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), *count), content.substr(0, kReadChunkBytes));
  auto second = run(readFileChunk);
  ASSERT_TRUE(second.has_value());
  std::array<char, 4> last;
  ASSERT_TRUE(encodeBase64(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&content.back()), 1), last));
  EXPECT_EQ(*second, jsonText(std::string_view(last.data(), 4)));
  expectReply(readFileChunk, "null", R"("")");
  expectReply(finishReadFile, "null", kOk);
  expectError(readFileChunk, "null", Error::NoOpenFile);
}

TEST_F(DocumentCommands, ReadableFileChecks) {
  writeFile(path("a.JPEG"), "jpeg");
  writeFile(path("b.Png"), "png");
  writeFile(path("c.gif"), "gif");
  expectReply(beginReadFile, jsonText(path("a.JPEG")), R"({"ok":true,"bytes":4})");
  EXPECT_EQ(readWholeFile("a.JPEG"), "jpeg");
  expectReply(beginReadFile, jsonText(path("b.Png")), R"({"ok":true,"bytes":3})");
  EXPECT_EQ(readWholeFile("b.Png"), "png");  // the replaced file's offset does not carry over
  const int calls = files.calls;
  const std::vector<std::pair<std::string, Error>> refused = {
      {jsonText(path("c.gif")), Error::InvalidReadablePath},
      {jsonText("notes.txt"), Error::InvalidReadablePath},
      {jsonText(path("x\\t.txt")), Error::InvalidReadablePath},
      {std::string("\"/a\0.txt\"", 9), Error::InvalidReadablePath},
      {jsonText("/" + std::string(2044, 'a') + ".txt"), Error::StringTooLong},
  };
  for (const auto& [payload, error] : refused) {
    SCOPED_TRACE(payload);
    expectError(beginReadFile, payload, error);
  }
  EXPECT_EQ(files.calls, calls);
  expectError(beginReadFile, jsonText(path("missing.txt")), Error::FileNotFound);
  fs::create_directory(path("folder.txt"));
  expectError(beginReadFile, jsonText(path("folder.txt")), Error::IsADirectory);
  expectReply(finishReadFile, "null", kOk);
  expectError(readFileChunk, "null", Error::NoOpenFile);
}

// Whatever refuses a read.begin, the file already open for reading stays
// open where it stood: the next chunk is the one that followed.
TEST_F(DocumentCommands, ARefusedReadBeginLeavesTheOpenReadGoingOn) {
  const std::string file = path("open.txt");
  writeFile(file, std::string(kReadChunkBytes, 'a') + "tail");
  writeFile(path("other.txt"), "other");
  fs::create_directory(path("folder.txt"));
  const std::string over = path("over.pdf");
  ASSERT_EQ(::truncate((writeFile(over, ""), over.c_str()), kMaxReadableFileBytes + 1), 0);
  std::array<char, 8> small;
  const struct {
    const char* what;
    std::function<Result<std::string_view>()> begin;
    Error error;
  } cases[] = {
      {"bad path", [&] { return beginReadFile(app, jsonText(path("a.gif")), output); }, Error::InvalidReadablePath},
      {"payload not a string", [&] { return beginReadFile(app, "{}", output); }, Error::InvalidJsonString},
      {"missing file", [&] { return beginReadFile(app, jsonText(path("missing.txt")), output); }, Error::FileNotFound},
      {"a folder", [&] { return beginReadFile(app, jsonText(path("folder.txt")), output); }, Error::IsADirectory},
      {"too large", [&] { return beginReadFile(app, jsonText(over), output); }, Error::OsselFileTooLarge},
      {"size unreadable",
       [&] {
         files.fail_size_errno = EIO;
         auto reply = beginReadFile(app, jsonText(path("other.txt")), output);
         files.fail_size_errno.reset();
         return reply;
       },
       Error::FileSystemFailed},
      {"no room for the answer", [&] { return beginReadFile(app, jsonText(path("other.txt")), small); },
       Error::NoSpaceLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectReply(beginReadFile, jsonText(file), R"({"ok":true,"bytes":196612})");
    auto first = run(readFileChunk);
    ASSERT_TRUE(first.has_value());
    const int closes = files.closes;
    auto refused = c.begin();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(readWholeFile("open.txt"), "tail");
    EXPECT_LE(files.closes, closes + 1) << "at most the refused file is closed";
  }
  // With none open, a refused begin leaves none open.
  expectReply(finishReadFile, "null", kOk);
  expectError(beginReadFile, jsonText(path("missing.txt")), Error::FileNotFound);
  expectError(readFileChunk, "null", Error::NoOpenFile);
}

TEST_F(DocumentCommands, FilesOver32MiBAreRefusedAndClosed) {
  const std::string exact = path("exact.pdf");
  const std::string over = path("over.pdf");
  ASSERT_EQ(::truncate((writeFile(exact, ""), exact.c_str()), 33554432), 0);
  ASSERT_EQ(::truncate((writeFile(over, ""), over.c_str()), 33554433), 0);
  const int closes = files.closes;
  expectError(beginReadFile, jsonText(over), Error::OsselFileTooLarge);
  EXPECT_EQ(files.closes, closes + 1);
  expectError(readFileChunk, "null", Error::NoOpenFile);
  expectReply(beginReadFile, jsonText(exact), R"({"ok":true,"bytes":33554432})");
}

TEST_F(DocumentCommands, FileWhoseSizeCannotBeReadIsClosed) {
  const std::string file = path("a.txt");
  writeFile(file, "text");
  files.fail_size_errno = EIO;
  const int closes = files.closes;
  expectError(beginReadFile, jsonText(file), Error::FileSystemFailed);
  EXPECT_EQ(files.closes, closes + 1);
  expectError(readFileChunk, "null", Error::NoOpenFile);
}

TEST_F(DocumentCommands, ChunkRefusedForASmallOutputIsReadAgain) {
  const std::string file = path("a.txt");
  writeFile(file, "text");
  expectReply(beginReadFile, jsonText(file), R"({"ok":true,"bytes":4})");
  std::array<char, 9> small;
  auto reply = readFileChunk(app, "null", small);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), Error::Base64OutputTooSmall);
  EXPECT_EQ(readWholeFile("a.txt"), "text");
}

// The first save of a run in a folder removes what killed saves left
// there; the later saves of the run read no name of the folder, so what a
// save killed since leaves waits for the first save of the next run.
TEST_F(DocumentCommands, AFolderIsClearedOfKilledSavesAtTheRunsFirstSaveThere) {
  const std::string doc = path("a.orvf");
  const auto save = [&] {
    expectReply(beginFile, jsonText(doc), kOk);
    expectReply(appendFile, R"("QUJD")", kOk);
    expectReply(finishFile, "null", R"({"ok":true,"bytes":3})");
  };
  writeFile(dir / ".orvf-save-1.tmp", "left by a killed save");
  save();
  EXPECT_TRUE(strayFiles("a.orvf").empty());
  writeFile(dir / ".orvf-save-2.tmp", "left by a save killed since");
  save();
  save();
  EXPECT_EQ(strayFiles("a.orvf"), std::vector<std::string>{".orvf-save-2.tmp"});
  posixFileSystem().sweptFolders().clear();
  save();
  EXPECT_TRUE(strayFiles("a.orvf").empty());
  EXPECT_EQ(readAll(doc), "ABC");
}

// A document's bytes as the page sends them: base64 chunks of 12 KiB, each
// a JSON string.
std::vector<std::string> documentChunks(std::size_t size, char fill) {
  constexpr std::size_t kChunkBytes = 12 * 1024;
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < size; at += kChunkBytes) {
    std::vector<std::uint8_t> bytes(std::min(kChunkBytes, size - at));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill + (at + i) % 7);
    std::string text(base64EncodedSize(bytes.size()), '\0');
    (void)encodeBase64(bytes, text).value();
    chunks.push_back(jsonText(text));
  }
  return chunks;
}

std::string documentBytes(std::size_t size, char fill) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(fill + i % 7);
  return bytes;
}

// Sends the chunks from `first` on, then finishes the save.
Status finishDocument(App& app, const std::vector<std::string>& chunks, std::size_t first, std::vector<char>& output) {
  for (std::size_t i = first; i < chunks.size(); ++i) TRY(appendFile(app, chunks[i], output));
  TRY(finishFile(app, "null", output));
  return {};
}

// 200 saves of a 100 KB document, each in a process killed at a random
// moment, may each leave a new file behind; the next save in the folder
// leaves none of them, while a save running in another process at the same
// time keeps its new file untouched and then lands.
TEST(DocumentSaves, TheNextSaveClearsWhatKilledSavesLeftButNotARunningSave) {
  constexpr std::size_t kDocumentBytes = 100 * 1024;
  const testing::ScratchFolder scratch("orvf-kills");
  const fs::path folder = scratch.path();
  ASSERT_FALSE(folder.empty());
  const std::string doc = (folder / "notes.orvf").string();
  const std::vector<std::string> killed_chunks = documentChunks(kDocumentBytes, 'a');
  const std::vector<std::string> running_chunks = documentChunks(kDocumentBytes, 'A');
  const std::vector<std::string> next_chunks = documentChunks(kDocumentBytes, '0');
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  // Made before the copies are forked, which then allocate nothing.
  const std::string payload = jsonText(doc);
  std::vector<char> output(1 << 20);

  testing::StartGate finish;
  testing::Bell begun;
  testing::ForkedChild running([&] {
    App app;
    if (!beginFile(app, payload, output) || !appendFile(app, running_chunks[0], output)) return 1;
    begun.ring();
    finish.pass();
    return finishDocument(app, running_chunks, 1, output) ? 0 : 2;
  });
  begun.letGoOfRinging();
  ASSERT_TRUE(begun.waitForRing());

  std::size_t left_behind = 0;
  testing::killAtRandomMoments(
      200, 80, 15000,
      [&](auto ready) {
        App app;
        // The first save of a copy is slower than the rest (its pages are
        // touched for the first time): the kills fall among the others.
        if (beginFile(app, payload, output)) (void)finishDocument(app, killed_chunks, 0, output);
        ready();
        for (;;) {
          if (beginFile(app, payload, output)) (void)finishDocument(app, killed_chunks, 0, output);
        }
        return 0;
      },
      [&] {
        // Besides the running save's file and the document (once one landed).
        for (const std::string& name : names()) left_behind += name == "notes.orvf" ? 0 : 1;
        --left_behind;
      });
  EXPECT_GT(left_behind, 0u) << "no kill fell inside a save";

  App app;
  ASSERT_TRUE(beginFile(app, payload, output));
  ASSERT_TRUE(finishDocument(app, next_chunks, 0, output));
  EXPECT_EQ(testing::readDiskFile(doc), documentBytes(kDocumentBytes, '0'));
  const std::vector<std::string> after = names();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], "notes.orvf");
  EXPECT_TRUE(isTemporaryFileName(after[0], ".orvf-save-")) << after[0];
  EXPECT_EQ(testing::readDiskFile((folder / after[0]).string()), documentBytes(kDocumentBytes, 'A').substr(0, 12 * 1024))
      << "the running save's file as it left it";

  finish.open();
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(testing::readDiskFile(doc), documentBytes(kDocumentBytes, 'A'));
  EXPECT_EQ(names(), std::vector<std::string>{"notes.orvf"});
}

}  // namespace
}  // namespace teskar::orvalis
