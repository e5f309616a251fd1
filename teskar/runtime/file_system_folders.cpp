#include "teskar/runtime/file_system_folders.hpp"

#include <cstring>

namespace teskar {

std::string_view folderRefusalText(FolderRefusal refusal) {
  switch (refusal) {
    case FolderRefusal::none: return "";
    case FolderRefusal::link_where_others_write: return "a link where others can write is not followed";
    case FolderRefusal::others_folder: return "another user's folder is not used";
    case FolderRefusal::not_a_folder: return "something other than a folder stands on the way";
    case FolderRefusal::too_many_links: return "too many links on the way";
  }
  return "";
}

UsersFolder& UsersFolder::operator=(UsersFolder&& other) noexcept {
  if (this == &other) return *this;
  close();
  fs_ = other.fs_;
  handle_ = other.handle_;
  stat_ = other.stat_;
  path_ = other.path_;
  other.fs_ = nullptr;
  other.handle_ = FileHandle{};
  return *this;
}

void UsersFolder::close() {
  if (fs_ != nullptr && handle_.value >= 0) fs_->close(handle_);
  fs_ = nullptr;
  handle_ = FileHandle{};
}

bool UsersFolder::stillAtPath() const {
  if (fs_ == nullptr || handle_.value < 0) return false;
  const Result<FileStat> named = fs_->stat(path_);
  return named && named->kind == FileKind::directory && isSameFile(*named, stat_);
}

namespace {

// A handle the walk holds, closed unless handed on.
class HeldHandle {
 public:
  explicit HeldHandle(FileSystem& fs) : fs_(fs) {}
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  ~HeldHandle() { reset(); }

  void reset(FileHandle handle = FileHandle{}) {
    if (handle_.value >= 0) fs_.close(handle_);
    handle_ = handle;
  }
  FileHandle get() const { return handle_; }
  FileHandle release() {
    const FileHandle handle = handle_;
    handle_ = FileHandle{};
    return handle;
  }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

// Whether someone other than the user may put a name in the folder: it is
// neither the user's nor root's, or the group or others may write it.
bool othersMayWriteIn(const FileStat& folder) {
  return (!folder.users_own && !folder.owned_by_root) || folder.writable_by_others;
}

// What is still to walk, in a buffer of its own: the path, then, after each
// link followed, the link's text before what was left.
class PathToWalk {
 public:
  // NameTooLong when the path does not fit.
  Status start(std::string_view path) { return put(path, {}); }
  // The next name, or empty at the end; "." is passed by.
  std::string_view next() {
    for (;;) {
      while (at_ < length_ && bytes_[at_] == '/') ++at_;
      if (at_ == length_) return {};
      const char* begin = bytes_ + at_;
      const void* slash = std::memchr(begin, '/', length_ - at_);
      const std::size_t size = slash == nullptr ? length_ - at_ : static_cast<const char*>(slash) - begin;
      at_ += size;
      const std::string_view name(begin, size);
      if (name != ".") return name;
    }
  }
  // The link's text `target` takes the place of the name just taken.
  Status follow(std::string_view target) {
    char rest[kMaxPathBytes + 1];
    const std::size_t rest_size = length_ - at_;
    std::memcpy(rest, bytes_ + at_, rest_size);
    return put(target, {rest, rest_size});
  }

 private:
  Status put(std::string_view first, std::string_view rest) {
    if (first.size() + 1 + rest.size() > kMaxPathBytes) return fail(Error::NameTooLong);
    std::memcpy(bytes_, first.data(), first.size());
    length_ = first.size();
    if (!rest.empty()) {
      bytes_[length_++] = '/';
      std::memcpy(bytes_ + length_, rest.data(), rest.size());
      length_ += rest.size();
    }
    at_ = 0;
    return {};
  }

  char bytes_[kMaxPathBytes + 1];
  std::size_t length_ = 0;
  std::size_t at_ = 0;
};

// The walk of openUsersFolder over a file system with folder descriptors.
class FolderWalk {
 public:
  FolderWalk(FileSystem& fs, FolderMaking making, std::uint32_t mode, FolderRefusal* refusal)
      : fs_(fs), making_(making), mode_(mode), refusal_(refusal), current_(fs) {}

  Result<UsersFolder> run(std::string_view path) {
    TRY(to_walk_.start(path));
    TRY(startAt(path.front() == '/'));
    for (std::string_view name = to_walk_.next(); !name.empty(); name = to_walk_.next()) TRY(step(name));
    if (!current_stat_.users_own && !current_stat_.owned_by_root) TRY(refuse(FolderRefusal::others_folder));
    return UsersFolder(fs_, current_.release(), current_stat_, path);
  }

 private:
  Status startAt(bool absolute) {
    const FileHandle start = TRY(fs_.openStartFolder(absolute));
    return enter(start);
  }

  Status enter(FileHandle folder) {
    current_.reset(folder);
    current_stat_ = TRY(fs_.statOpen(folder));
    return {};
  }

  Status refuse(FolderRefusal why) {
    if (refusal_ != nullptr) *refusal_ = why;
    switch (why) {
      case FolderRefusal::others_folder: return fail(Error::AccessDenied);
      case FolderRefusal::not_a_folder: return fail(Error::NotADirectory);
      default: return fail(Error::InvalidPath);
    }
  }

  // One name of the path, in the folder walked so far.
  Status step(std::string_view name) {
    Result<FileHandle> next = fs_.openFolderAt(current_.get(), name);
    bool made = false;
    if (!next && next.error() == Error::FileNotFound && making_ == FolderMaking::missing) {
      // Nothing is made in another user's folder.
      if (!current_stat_.users_own && !current_stat_.owned_by_root) return refuse(FolderRefusal::others_folder);
      const Status making = fs_.makeFolderAt(current_.get(), name, mode_);
      if (!making && making.error() != Error::PathAlreadyExists) return making;
      made = making.has_value();
      next = fs_.openFolderAt(current_.get(), name);
    }
    if (next) return enterNext(*next, made);
    if (next.error() == Error::NotADirectory) return refuse(FolderRefusal::not_a_folder);
    if (next.error() != Error::InvalidPath) return fail(next.error());
    if (made || othersMayWriteIn(current_stat_)) return refuse(FolderRefusal::link_where_others_write);
    return followLink(name);
  }

  // A folder made here is checked to be the one made: the user's.
  Status enterNext(FileHandle next, bool made) {
    TRY(enter(next));
    if (made && !current_stat_.users_own) return refuse(FolderRefusal::others_folder);
    return {};
  }

  // The user's or root's link in a folder only they may write: its text is
  // walked in its place, by the same rule.
  Status followLink(std::string_view name) {
    if (++links_ > kFolderLinksFollowed) return refuse(FolderRefusal::too_many_links);
    char buffer[kMaxPathBytes + 1];
    const std::string_view target = TRY(fs_.readLinkAt(current_.get(), name, buffer));
    if (target.empty()) return fail(Error::FileNotFound);
    TRY(to_walk_.follow(target));
    if (target.front() == '/') TRY(startAt(true));
    return {};
  }

  FileSystem& fs_;
  FolderMaking making_;
  std::uint32_t mode_;
  FolderRefusal* refusal_;
  HeldHandle current_;
  FileStat current_stat_;
  PathToWalk to_walk_;
  int links_ = 0;
};

}  // namespace

Result<UsersFolder> openUsersFolder(FileSystem& fs, std::string_view path, FolderMaking making, std::uint32_t mode,
                                    FolderRefusal* refusal) {
  if (refusal != nullptr) *refusal = FolderRefusal::none;
  if (path.empty()) return fail(Error::FileNotFound);
  if (path.size() > kMaxPathBytes) return fail(Error::NameTooLong);
  if (path.find('\0') != std::string_view::npos) return fail(Error::InvalidPath);
  if (!fs.opensFolders()) {
    if (making == FolderMaking::missing) TRY(fs.makePath(path, mode));
    return UsersFolder(fs, FileHandle{}, FileStat{}, path);
  }
  FolderWalk walk(fs, making, mode, refusal);
  return walk.run(path);
}

namespace {

// The path without the slashes it ends with ("/" stays).
std::string_view withoutEndSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

namespace {

// nameInFolder for a folder path without end slashes.
std::optional<std::string_view> nameInTrimmedFolder(std::string_view folder, std::string_view path) {
  path = withoutEndSlashes(path);
  if (path == folder) return ".";
  if (!path.starts_with(folder)) return std::nullopt;
  std::string_view name = path.substr(folder.size());
  if (folder.back() != '/' && (name.empty() || name.front() != '/')) return std::nullopt;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.empty() || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string_view> nameInFolder(std::string_view folder_path, std::string_view path) {
  return nameInTrimmedFolder(withoutEndSlashes(folder_path), path);
}

FolderFiles::FolderFiles(FileSystem& inner, const UsersFolder& folder)
    : inner_(inner), folder_(folder.handle()), path_(withoutEndSlashes(folder.path())) {
  shareNotesOf(inner);
}

Status writeWholeFileInUsersFolder(FileSystem& fs, std::string_view path, std::string_view bytes,
                                   std::uint32_t mode, FolderMaking making, FolderRefusal* refusal) {
  const UsersFolder folder = TRY(openUsersFolder(fs, folderOfPath(path), making, kPrivateDirectoryMode, refusal));
  FolderFiles files(fs, folder);
  return writeWholeFile(files, path, bytes, mode);
}

Status makeFolderUsersAlone(FileSystem& fs, const UsersFolder& folder) {
  if (folder.handle().value >= 0 && !folder.stillAtPath()) return fail(Error::InvalidPath);
  FolderFiles files(fs, folder);
  return files.makeUsersAlone(folder.path());
}

Result<EntryAt> FolderFiles::entryOf(std::string_view path) const {
  const std::optional<std::string_view> name = nameInTrimmedFolder(path_, path);
  if (!name) return fail(Error::InvalidPath);
  return EntryAt{folder_, *name, path};
}

Status FolderFiles::makePath(std::string_view path, std::uint32_t) {
  const EntryAt entry = TRY(entryOf(path));
  return entry.name == "." ? Status{} : fail(Error::InvalidPath);
}

Result<FileHandle> FolderFiles::open(std::string_view path, OpenMode mode, std::uint32_t create_mode) {
  return inner_.openAt(TRY(entryOf(path)), mode, create_mode);
}

Result<FileStat> FolderFiles::stat(std::string_view path) { return inner_.statAt(TRY(entryOf(path))); }

Status FolderFiles::makeUsersAlone(std::string_view path) { return inner_.makeUsersAloneAt(TRY(entryOf(path))); }

Status FolderFiles::link(std::string_view path, std::string_view new_path) {
  const EntryAt entry = TRY(entryOf(path));
  return inner_.linkAt(entry, TRY(entryOf(new_path)));
}

Status FolderFiles::remove(std::string_view path) { return inner_.removeAt(TRY(entryOf(path))); }

Status FolderFiles::rename(std::string_view from, std::string_view to) {
  const EntryAt entry = TRY(entryOf(from));
  return inner_.renameAt(entry, TRY(entryOf(to)));
}

Status FolderFiles::listDirectory(std::string_view path, void* context, DirectoryVisitor visit) {
  return inner_.listDirectoryAt(TRY(entryOf(path)), context, visit);
}

}  // namespace teskar
