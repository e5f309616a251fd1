// Folders opened as the user's own, and their files reached through the
// open folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"
#include "teskar/runtime/known_folders.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/users_file_system.hpp"

namespace teskar {
namespace {

using testing::UsersFileSystem;
using testing::Who;

// The user's home with a folder of notes the program must never reach, and
// the folders a test puts the program's folders in.
void homeWithNotes(UsersFileSystem& fs) {
  fs.putFolder("/home", Who::root, 0755);
  fs.putFolder("/home/u", Who::user, 0755);
  fs.putFolder("/home/u/notes", Who::user, 0700, true);
  fs.putFile("/home/u/notes/windows.txt", "my notes\n", Who::user, 0600, true);
  fs.putFolder("/home/o", Who::other, 0755, true);
}

struct WalkCase {
  const char* what;
  std::function<void(UsersFileSystem&)> plant;
  const char* path;
  // The error, or none for a folder used.
  std::optional<Error> error;
  FolderRefusal refusal;
};

// Each case plants what a path meets on the way, then opens the folder
// (making what is missing): a link is followed only where no one but the
// user or root could have put it; the folder used is the user's or root's;
// a refused one makes nothing past the place it was refused at, reads and
// changes nothing behind it.
TEST(UsersFolder, ALinkIsFollowedOnlyWhereNoOneElseCouldHavePutIt) {
  const WalkCase cases[] = {
      {"the user's link in the user's own folder", [](UsersFileSystem& fs) { fs.putLink("/home/u/logs", "work/logs", Who::user); fs.putFolder("/home/u/work", Who::user, 0700); },
       "/home/u/logs/app", std::nullopt, FolderRefusal::none},
      {"root's link in root's folder (/tmp to /private/tmp)", [](UsersFileSystem& fs) { fs.putFolder("/private", Who::root, 0755); fs.putFolder("/private/tmp", Who::root, 01777); fs.putLink("/tmp", "private/tmp", Who::root); },
       "/tmp/auto", std::nullopt, FolderRefusal::none},
      {"root's sticky folder itself", [](UsersFileSystem& fs) { fs.putFolder("/tmp", Who::root, 01777); },
       "/tmp", std::nullopt, FolderRefusal::none},
      {"another user's link in root's 1777 folder", [](UsersFileSystem& fs) { fs.putFolder("/tmp", Who::root, 01777); fs.putLink("/tmp/logs", "/home/u/notes", Who::other); },
       "/tmp/logs", Error::InvalidPath, FolderRefusal::link_where_others_write},
      {"another user's link in a 0777 folder, above the folder", [](UsersFileSystem& fs) { fs.putFolder("/shared", Who::root, 0777); fs.putLink("/shared/up", "/home/u/notes", Who::other); },
       "/shared/up/logs", Error::InvalidPath, FolderRefusal::link_where_others_write},
      {"the user's own link in the user's own 1777 folder", [](UsersFileSystem& fs) { fs.putFolder("/home/u/shared", Who::user, 01777); fs.putLink("/home/u/shared/auto", "../notes", Who::user); },
       "/home/u/shared/auto", Error::InvalidPath, FolderRefusal::link_where_others_write},
      {"a link in a folder the group may write", [](UsersFileSystem& fs) { fs.putFolder("/home/u/team", Who::user, 0775); fs.putLink("/home/u/team/auto", "../notes", Who::user); },
       "/home/u/team/auto", Error::InvalidPath, FolderRefusal::link_where_others_write},
      {"a link in another user's own folder", [](UsersFileSystem& fs) { fs.putLink("/home/o/logs", "/home/u/notes", Who::other); },
       "/home/o/logs", Error::InvalidPath, FolderRefusal::link_where_others_write},
      {"another user's folder at the path", [](UsersFileSystem& fs) { fs.putFolder("/tmp", Who::root, 01777); fs.putFolder("/tmp/logs", Who::other, 0777, true); },
       "/tmp/logs", Error::AccessDenied, FolderRefusal::others_folder},
      {"the user's link in the user's folder, to another user's folder", [](UsersFileSystem& fs) { fs.putLink("/home/u/logs", "/home/o", Who::user); },
       "/home/u/logs", Error::AccessDenied, FolderRefusal::others_folder},
      {"another user's pipe at the path", [](UsersFileSystem& fs) { fs.putFolder("/tmp", Who::root, 01777); fs.putPipe("/tmp/logs", Who::other); },
       "/tmp/logs/more", Error::NotADirectory, FolderRefusal::not_a_folder},
      {"links round in a circle in the user's own folder", [](UsersFileSystem& fs) { fs.putLink("/home/u/a", "b", Who::user); fs.putLink("/home/u/b", "a", Who::user); },
       "/home/u/a/logs", Error::InvalidPath, FolderRefusal::too_many_links},
      {"missing folders, made", [](UsersFileSystem&) {}, "/home/u/Library/Logs/app", std::nullopt, FolderRefusal::none},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    UsersFileSystem fs;
    homeWithNotes(fs);
    c.plant(fs);
    FolderRefusal refusal = FolderRefusal::none;
    {
      const Result<UsersFolder> folder = openUsersFolder(fs, c.path, FolderMaking::missing, kPrivateDirectoryMode, &refusal);
      EXPECT_EQ(folder ? std::nullopt : std::optional<Error>(folder.error()), c.error);
      EXPECT_EQ(refusal, c.refusal);
      if (folder) {
        // A file written through the folder lands in it.
        FolderFiles files(fs, *folder);
        const std::string file = std::string(c.path) + "/a.txt";
        EXPECT_TRUE(writeWholeFile(files, file, "a\n", kPrivateFileMode));
        EXPECT_EQ(fs.contents(file), "a\n");
      }
    }
    EXPECT_EQ(fs.guardedChanges(), 0) << ::testing::PrintToString(fs.faults());
    EXPECT_EQ(fs.guardedReads(), 0);
    EXPECT_EQ(fs.namesIn("/home/u/notes"), std::vector<std::string>{"windows.txt"});
    EXPECT_EQ(fs.contents("/home/u/notes/windows.txt"), "my notes\n");
    EXPECT_EQ(fs.openHandles(), 0u);
  }
  // Folders made on the way are the user's alone.
  UsersFileSystem fs;
  homeWithNotes(fs);
  ASSERT_TRUE(openUsersFolder(fs, "/home/u/Library/Logs/app", FolderMaking::missing, kPrivateDirectoryMode));
  for (const char* made : {"/home/u/Library", "/home/u/Library/Logs", "/home/u/Library/Logs/app"}) {
    EXPECT_EQ(fs.modeOf(made), 0700u) << made;
    EXPECT_EQ(fs.ownerOf(made), Who::user) << made;
  }
  // Nothing is made without being asked.
  EXPECT_EQ(openUsersFolder(fs, "/home/u/none", FolderMaking::none, kPrivateDirectoryMode).error(), Error::FileNotFound);
  EXPECT_FALSE(fs.exists("/home/u/none"));
}

// Once open, the folder is the one its files are written in: another user
// who moves it away and puts a link to the user's notes at its path (a
// 0777 folder lets them) gets nothing written through the link; the path
// no longer names the folder, so a writer that keeps it opens it again,
// and that is refused.
TEST(UsersFolder, FilesGoToTheFolderOpenedWhateverBecomesOfItsPath) {
  UsersFileSystem fs;
  homeWithNotes(fs);
  fs.putFolder("/shared", Who::root, 0777);
  UsersFolder folder = *openUsersFolder(fs, "/shared/logs", FolderMaking::missing, kPrivateDirectoryMode);
  EXPECT_TRUE(folder.stillAtPath());
  fs.putFolder("/shared/moved", Who::other, 0777);
  fs.take("/shared/moved");
  // As another user's rename: the folder's inode goes on under a new name.
  fs.putHardLink("/shared/logs", "/shared/moved");
  fs.take("/shared/logs");
  fs.putLink("/shared/logs", "/home/u/notes", Who::other);
  FolderFiles files(fs, folder);
  EXPECT_TRUE(writeWholeFile(files, "/shared/logs/windows.txt", "the program's\n", kPrivateFileMode));
  EXPECT_EQ(fs.contents("/home/u/notes/windows.txt"), "my notes\n");
  EXPECT_EQ(fs.contents("/shared/moved/windows.txt"), "the program's\n");
  EXPECT_FALSE(folder.stillAtPath());
  FolderRefusal refusal = FolderRefusal::none;
  EXPECT_FALSE(openUsersFolder(fs, "/shared/logs", FolderMaking::missing, kPrivateDirectoryMode, &refusal));
  EXPECT_EQ(refusal, FolderRefusal::link_where_others_write);
  EXPECT_EQ(fs.guardedChanges(), 0) << ::testing::PrintToString(fs.faults());
  // A path outside the folder is never reached through it.
  EXPECT_EQ(files.open("/home/u/notes/windows.txt", OpenMode::read_regular, 0).error(), Error::InvalidPath);
  EXPECT_EQ(files.open("/shared/logs/../x", OpenMode::read_regular, 0).error(), Error::InvalidPath);
}

// The same on the disk, as any user can set it up: a link in a folder
// others may write (the user's own, mode 1777) is not followed, one in the
// user's own private folder is; the notes behind the refused one are
// untouched.
TEST(UsersFolder, OnDiskALinkInAFolderOthersMayWriteIsNotFollowed) {
  const testing::ScratchFolder scratch("teskar-folders");
  ASSERT_FALSE(scratch.path().empty());
  const std::string notes = scratch.path() + "/notes";
  const std::string shared = scratch.path() + "/shared";
  ASSERT_EQ(::mkdir(notes.c_str(), 0700), 0);
  { std::ofstream(notes + "/windows.txt") << "my notes\n"; }
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::symlink(notes.c_str(), (shared + "/auto").c_str()), 0);
  ASSERT_EQ(::symlink(notes.c_str(), (scratch.path() + "/mine").c_str()), 0);

  FolderRefusal refusal = FolderRefusal::none;
  const Result<UsersFolder> refused =
      openUsersFolder(posixFileSystem(), shared + "/auto", FolderMaking::missing, kPrivateDirectoryMode, &refusal);
  EXPECT_EQ(refused.error(), Error::InvalidPath);
  EXPECT_EQ(refusal, FolderRefusal::link_where_others_write);
  EXPECT_FALSE(writeWholeFileInUsersFolder(posixFileSystem(), shared + "/auto/windows.txt", "x\n", kPrivateFileMode,
                                           FolderMaking::missing));
  EXPECT_FALSE(writeWholeFileInUsersFolder(posixFileSystem(), shared + "/auto/sub/windows.txt", "x\n",
                                           kPrivateFileMode, FolderMaking::missing));
  EXPECT_EQ(testing::readDiskFile(notes + "/windows.txt"), "my notes\n");
  EXPECT_FALSE(std::filesystem::exists(notes + "/sub"));

  ASSERT_TRUE(writeWholeFileInUsersFolder(posixFileSystem(), scratch.path() + "/mine/other.txt", "y\n",
                                          kPrivateFileMode, FolderMaking::none));
  EXPECT_EQ(testing::readDiskFile(notes + "/other.txt"), "y\n");
}

// Which files are the user's to read: only the user's own regular file,
// with one name, that no one else may write; looked at on the open file.
TEST(UsersLoneFile, OnlyTheUsersOwnFileWithOneNameNoOneElseMayWriteIsRead) {
  struct Case {
    const char* what;
    std::function<void(UsersFileSystem&)> plant;
    std::optional<Error> error;
    LoneFileCheck passed_over;
  };
  const Case cases[] = {
      {"the user's own 0600 file", [](UsersFileSystem& fs) { fs.putFile("/s/windows.zon", "x", Who::user, 0600); },
       std::nullopt, LoneFileCheck::lone},
      {"the user's own 0644 file", [](UsersFileSystem& fs) { fs.putFile("/s/windows.zon", "x", Who::user, 0644); },
       std::nullopt, LoneFileCheck::lone},
      {"another user's file", [](UsersFileSystem& fs) { fs.putFile("/s/windows.zon", "spy", Who::other, 0644); },
       Error::AccessDenied, LoneFileCheck::not_users},
      {"the user's own 0666 file", [](UsersFileSystem& fs) { fs.putFile("/s/windows.zon", "x", Who::user, 0666); },
       Error::AccessDenied, LoneFileCheck::writable_by_others},
      {"the user's own 0620 file", [](UsersFileSystem& fs) { fs.putFile("/s/windows.zon", "x", Who::user, 0620); },
       Error::AccessDenied, LoneFileCheck::writable_by_others},
      {"the user's file with a second name another user made",
       [](UsersFileSystem& fs) {
         fs.putFile("/s/windows.zon", "x", Who::user, 0600);
         fs.putHardLink("/s/windows.zon", "/s/copy");
       },
       Error::AccessDenied, LoneFileCheck::further_names},
      {"a link to the user's own file", [](UsersFileSystem& fs) { fs.putFile("/s/real", "x", Who::user, 0600); fs.putLink("/s/windows.zon", "real", Who::other); },
       Error::InvalidPath, LoneFileCheck::lone},
      {"a pipe", [](UsersFileSystem& fs) { fs.putPipe("/s/windows.zon", Who::other); }, Error::NotARegularFile,
       LoneFileCheck::lone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsersFileSystem fs;
    fs.putFolder("/s", Who::user, 01777);
    c.plant(fs);
    char buffer[64];
    LoneFileCheck passed_over = LoneFileCheck::lone;
    const Result<std::size_t> read = readPath(fs, "/s/windows.zon", buffer, &passed_over);
    EXPECT_EQ(read ? std::nullopt : std::optional<Error>(read.error()), c.error);
    EXPECT_EQ(passed_over, c.passed_over);
    EXPECT_EQ(fs.othersBytesRead(), 0);
    EXPECT_EQ(fs.openHandles(), 0u);
  }
}

// The same rule on the disk's own answers: modes, further names and pipes
// as the system reports them.
TEST(UsersLoneFile, TheDisksOwnFilesAreToldApart) {
  const testing::ScratchFolder scratch("teskar-lone");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path();
  const auto file = [&](const char* name, mode_t mode) {
    const std::string path = folder + "/" + name;
    { std::ofstream(path) << "x\n"; }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::string alone = file("alone", 0600);
  const std::string readable = file("readable", 0644);
  const std::string open = file("open", 0666);
  const std::string group = file("group", 0660);
  const std::string linked = file("linked", 0600);
  ASSERT_EQ(::link(linked.c_str(), (folder + "/second").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
  const std::pair<std::string, LoneFileCheck> cases[] = {
      {alone, LoneFileCheck::lone},
      {readable, LoneFileCheck::lone},
      {open, LoneFileCheck::writable_by_others},
      {group, LoneFileCheck::writable_by_others},
      {linked, LoneFileCheck::further_names},
      {folder + "/pipe", LoneFileCheck::not_a_file},
      {folder, LoneFileCheck::not_a_file},
  };
  for (const auto& [path, check] : cases) {
    const Result<FileStat> looked = posixFileSystem().stat(path);
    ASSERT_TRUE(looked) << path;
    EXPECT_EQ(checkUsersLoneFile(*looked), check) << path;
  }
  char buffer[16];
  LoneFileCheck passed_over = LoneFileCheck::lone;
  EXPECT_EQ(readPath(posixFileSystem(), open, buffer, &passed_over).error(), Error::AccessDenied);
  EXPECT_EQ(passed_over, LoneFileCheck::writable_by_others);
  EXPECT_EQ(readPath(posixFileSystem(), readable, buffer, &passed_over), 2u);
}

}  // namespace
}  // namespace teskar
