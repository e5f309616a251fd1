#pragma once

// The folders the program keeps files in (the log, the window state, the
// automation folder, shots) opened as the user's own, and their files
// reached through the open folder.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar {

// Whether openUsersFolder makes the folders missing on the way.
enum class FolderMaking : std::uint8_t { none, missing };

// Why openUsersFolder would not use a folder; `none` when it did, or failed
// for another reason (nothing there, no room, no permission).
enum class FolderRefusal : std::uint8_t {
  none,
  // A link in a folder others may write (InvalidPath), or in place of a
  // folder the program had just made there.
  link_where_others_write,
  // The folder is another user's (AccessDenied).
  others_folder,
  // Something other than a folder stands on the way (NotADirectory).
  not_a_folder,
  // More links on the way than the system follows (InvalidPath).
  too_many_links,
};

// Why, in words ("a link where others can write is not followed").
std::string_view folderRefusalText(FolderRefusal refusal);

// Links followed on the way to a folder, at most (as the system does).
inline constexpr int kFolderLinksFollowed = 40;

// A folder opened by openUsersFolder, closed when this goes. On a file
// system that keeps no folder descriptors it holds none, and its files are
// named by their paths.
class UsersFolder {
 public:
  UsersFolder() = default;
  UsersFolder(FileSystem& fs, FileHandle handle, const FileStat& stat, std::string_view path)
      : fs_(&fs), handle_(handle), stat_(stat), path_(path) {}
  UsersFolder(UsersFolder&& other) noexcept { *this = static_cast<UsersFolder&&>(other); }
  UsersFolder& operator=(UsersFolder&& other) noexcept;
  UsersFolder(const UsersFolder&) = delete;
  UsersFolder& operator=(const UsersFolder&) = delete;
  ~UsersFolder() { close(); }

  bool isOpen() const { return fs_ != nullptr; }
  FileHandle handle() const { return handle_; }
  // The path it was opened by (the caller's text, which must outlive it).
  std::string_view path() const { return path_; }
  // Whether its path still names this very folder, looked at without
  // following a link at the path's end: then a file opened by the path
  // would be opened here. False without a descriptor.
  bool stillAtPath() const;
  void close();

 private:
  FileSystem* fs_ = nullptr;
  FileHandle handle_;
  FileStat stat_;
  std::string_view path_;
};

// Opens the folder at `path` as the user's own and answers it; its files
// are then reached through it (FolderFiles), whatever becomes of its path.
// The path is walked one folder at a time from "/" (or the working folder
// for a relative path), never following a link that sits in a folder
// others may write (one that is not the user's or root's, or that the
// group or others may write, a sticky bit notwithstanding) or that stands
// where the program has just made a folder; a link elsewhere (the user's
// own, or root's in a folder only root writes) is followed, its own path
// walked by the same rule. With FolderMaking::missing, missing folders are
// made on the way with `mode` (never in another user's folder), each
// checked on its open descriptor to be the user's. The folder reached must be the user's own, or root's (a
// folder the user did not make, such as /tmp); otherwise it is not used.
// A refused folder answers its error with `refusal` (when given) saying
// why; nothing was made or opened past the place it was refused at. On a
// file system without folder descriptors the folder (with
// FolderMaking::missing) is made by makePath and nothing is checked.
Result<UsersFolder> openUsersFolder(FileSystem& fs, std::string_view path, FolderMaking making, std::uint32_t mode,
                                    FolderRefusal* refusal = nullptr);

// Replaces the whole file at `path` (writeWholeFile, with `mode`) in the
// folder it names its entry in, opened as the user's own (openUsersFolder;
// with FolderMaking::missing, folders missing on the way are made for the
// user alone, 0700). A folder that is refused fails the write (`refusal`
// says why): nothing is written anywhere.
Status writeWholeFileInUsersFolder(FileSystem& fs, std::string_view path, std::string_view bytes,
                                   std::uint32_t mode, FolderMaking making, FolderRefusal* refusal = nullptr);

// Takes the group's and others' permissions off the open folder (as
// makeUsersAlone does), where its path names it itself: a folder the user
// reached through a link of their own at the path's end is left as it is
// (InvalidPath), and so is one of root's (AccessDenied).
Status makeFolderUsersAlone(FileSystem& fs, const UsersFolder& folder);

// The entry `path` names in the folder at `folder_path`: "." for the folder
// itself, the name after the folder's path and a slash for a file in it;
// none for any other path.
std::optional<std::string_view> nameInFolder(std::string_view folder_path, std::string_view path);

// The files of an open folder as a file system of their own: each path call
// takes the whole path of an entry of the folder (the folder's path, a
// slash and the name; the folder's own path for the folder) and reaches it
// in the open folder, so the code that writes and reads files by their
// paths (whole-file saves, set-asides, the log) acts in that folder alone.
// A path outside the folder is refused (InvalidPath). What the file system
// notes for the run (swept folders, file systems without modes) is the one
// it views.
class FolderFiles final : public FileSystem {
 public:
  FolderFiles(FileSystem& inner, const UsersFolder& folder);

  // The folder itself is there; nothing else is made.
  Status makePath(std::string_view path, std::uint32_t mode) override;
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override;
  Result<std::uint64_t> size(FileHandle file) override { return inner_.size(file); }
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override {
    return inner_.readAt(file, out, offset);
  }
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override {
    return inner_.writeAt(file, bytes, offset);
  }
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override { return inner_.append(file, bytes); }
  Result<bool> tryLock(FileHandle file) override { return inner_.tryLock(file); }
  Status truncate(FileHandle file, std::uint64_t size_bytes) override { return inner_.truncate(file, size_bytes); }
  void close(FileHandle file) override { inner_.close(file); }
  Result<FileStat> stat(std::string_view path) override;
  Result<FileStat> statOpen(FileHandle file) override { return inner_.statOpen(file); }
  Status makeUsersAlone(std::string_view path) override;
  Status makeOpenFileUsersAlone(FileHandle file) override { return inner_.makeOpenFileUsersAlone(file); }
  Status link(std::string_view path, std::string_view new_path) override;
  Status remove(std::string_view path) override;
  Status rename(std::string_view from, std::string_view to) override;
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override;
  __int128 wallClockNs() override { return inner_.wallClockNs(); }
  std::uint64_t monotonicClockNs() override { return inner_.monotonicClockNs(); }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override {
    return inner_.sleepFor(duration_ns, cancel);
  }

 private:
  Result<EntryAt> entryOf(std::string_view path) const;

  FileSystem& inner_;
  FileHandle folder_;
  // The folder's path, without end slashes.
  std::string_view path_;
};

}  // namespace teskar
