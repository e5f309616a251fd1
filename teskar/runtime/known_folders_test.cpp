/*
 * Checks the folder paths, the environment pick, path joining and file reading. Path cases go
 * through a helper that sets only the home folder, the one variable the paths depend on. File
 * reads use an in-memory file system that also counts open handles.
 */
#include "teskar/runtime/known_folders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

Result<std::string> resolve(std::optional<std::string_view> home, AppIdentity identity, KnownFolder kind) {
  KnownFolderEnvironment environment;
  environment.home = home;
  char buffer[kKnownFolderPathBytes];
  auto path = resolveOne(environment, identity, kind, buffer);
  if (!path) return fail(path.error());
  // The view points into the local buffer, so the text is copied out before the function returns.
  return std::string(*path);
}

TEST(KnownFolders, LogAndStateFoldersUnderHome) {
  const AppIdentity app{"com.example.orvalis", {}};
  EXPECT_EQ(resolve("/Users/ann", app, KnownFolder::logs), "/Users/ann/Library/Logs/com.example.orvalis");
  EXPECT_EQ(resolve("/Users/ann", app, KnownFolder::state),
            "/Users/ann/Library/Application Support/com.example.orvalis/State");
  EXPECT_EQ(resolve("/Users/ann/", app, KnownFolder::logs), "/Users/ann/Library/Logs/com.example.orvalis");
  // Kind 0 has no enumerator; whatever is not logs takes the state branch.
  EXPECT_EQ(resolve("/Users/ann", app, static_cast<KnownFolder>(0)),
            "/Users/ann/Library/Application Support/com.example.orvalis/State");
  // The further name is checked but does not appear in the path.
  const AppIdentity named{"id", {"Orvalis", std::nullopt}};
  EXPECT_EQ(resolve("/h", named, KnownFolder::logs), "/h/Library/Logs/id");
}

TEST(KnownFolders, Errors) {
  struct Case {
    std::optional<std::string_view> home;
    AppIdentity identity;
    Error error;
  };
  // 1025 bytes, one more than the buffer in resolve holds, so the home segment alone does not fit.
  const std::string longHome = "/" + std::string(kKnownFolderPathBytes, 'h');
  // Rows with both a bad name and no home expect InvalidAppName, which fixes the order of the two
  // checks. The row with a zero byte gives its length, or the name would end after the a.
  const Case cases[] = {
      {"/h", {"..", {}}, Error::InvalidAppName},
      {std::nullopt, {"a/b", {}}, Error::InvalidAppName},
      {std::nullopt, {"", {}}, Error::InvalidAppName},
      {"/h", {"a\\b", {}}, Error::InvalidAppName},
      {"/h", {std::string_view("a\0b", 3), {}}, Error::InvalidAppName},
      {"/h", {"id", {std::nullopt, ""}}, Error::InvalidAppName},
      {"/h", {"id", {".", std::nullopt}}, Error::InvalidAppName},
      {std::nullopt, {"id", {}}, Error::MissingHome},
      {"", {"id", {}}, Error::MissingHome},
      {longHome, {"id", {}}, Error::NoSpaceLeft},
  };
  for (const auto& c : cases) {
    auto path = resolve(c.home, c.identity, KnownFolder::state);
    ASSERT_FALSE(path.has_value()) << c.identity.identifier;
    EXPECT_EQ(path.error(), c.error) << c.identity.identifier;
  }
}

TEST(KnownFolders, EnvFromMapPicksTheVariables) {
  // HOME occurs twice to show that the first wins, and the empty XDG_DATA_HOME must come back
  // present but empty, not absent.
  const EnvironmentEntry entries[] = {
      {"PATH", "/bin"}, {"HOME", "/Users/ann"}, {"TMPDIR", "/tmp/"}, {"HOME", "/other"}, {"XDG_DATA_HOME", ""},
  };
  const auto environment = envFromMap(entries);
  EXPECT_EQ(environment.home, "/Users/ann");
  EXPECT_EQ(environment.tmpdir, "/tmp/");
  EXPECT_EQ(environment.xdg_data_home, "");
  EXPECT_FALSE(environment.tmp.has_value());
  EXPECT_FALSE(environment.xdg_config_home.has_value());
}

TEST(KnownFolders, Join) {
  char buffer[8];
  const std::string_view skipEmpty[] = {"a", "", "b"};
  EXPECT_EQ(join(buffer, skipEmpty), "a/b");
  const std::string_view keepSlash[] = {"/", "x/", "y"};
  EXPECT_EQ(join(buffer, keepSlash), "/x/y");
  // abc/defg is exactly eight bytes: the whole buffer may be used, with no room kept for a
  // terminator. One letter more fails.
  const std::string_view exact[] = {"abc", "defg"};
  EXPECT_EQ(join(buffer, exact), "abc/defg");
  const std::string_view tooLong[] = {"abc", "defgh"};
  EXPECT_EQ(join(buffer, tooLong).error(), Error::NoSpaceLeft);
  const std::string_view six[] = {"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(join(buffer, six).error(), Error::NoSpaceLeft);
}

TEST(KnownFolders, ReadPathCutsAtTheCapacity) {
  test::MemoryFileSystem fs;
  fs.putFile("/s/windows.zon", "0123456789");
  char small[4];
  EXPECT_EQ(readPath(fs, "/s/windows.zon", small), 4u);
  EXPECT_EQ(std::string_view(small, 4), "0123");
  char large[64];
  EXPECT_EQ(readPath(fs, "/s/windows.zon", large), 10u);
  EXPECT_EQ(readPath(fs, "/s/missing", large).error(), Error::FileNotFound);
  // The handles of both reads above must be closed again, also after the one that was cut.
  EXPECT_EQ(fs.openCount(), 0u);
}

}  // namespace
}  // namespace teskar
