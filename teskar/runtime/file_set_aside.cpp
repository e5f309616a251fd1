#include "teskar/runtime/file_set_aside.hpp"

#include <span>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/clock.hpp"
#include "teskar/base/number_text.hpp"

namespace teskar {

bool DevicesWithoutModes::contains(std::uint64_t device) const {
  for (const auto& entry : keys_) {
    if (entry.load(std::memory_order_relaxed) == device + 1) return true;
  }
  return false;
}

void DevicesWithoutModes::add(std::uint64_t device) {
  if (!contains(device)) {
    const std::uint32_t slot = next_.fetch_add(1, std::memory_order_relaxed) % kCapacity;
    keys_[slot].store(device + 1, std::memory_order_relaxed);
  }
  notice_.raise();
}

namespace {

// Whether what is `named` now is the file `opened` (a link there counts as
// leading to it).
bool namesOpenedFile(const Result<FileStat>& named, const FileStat& opened) {
  return named && (named->kind == FileKind::symlink || isSameFile(*named, opened));
}

}  // namespace

bool stillAtItsName(FileSystem& fs, FileHandle file, std::string_view path) {
  const Result<FileStat> opened = fs.statOpen(file);
  // Nothing to compare with: the file is taken as it was opened.
  if (!opened) return true;
  return namesOpenedFile(fs.stat(path), *opened);
}

bool stillAtItsEntry(FileSystem& fs, FileHandle file, const EntryAt& entry) {
  const Result<FileStat> opened = fs.statOpen(file);
  if (!opened) return true;
  return namesOpenedFile(fs.statAt(entry), *opened);
}

namespace {

// How long a copy waits for another one to finish setting a file aside
// (which takes well under a millisecond), and in what steps.
constexpr std::uint64_t kSetAsideWaitNs = 200'000'000;
constexpr std::uint64_t kSetAsideStepNs = 200'000;
constexpr std::uint64_t kSetAsideSteps = kSetAsideWaitNs / kSetAsideStepNs;
// Opens of the file in one call: the steps of both waits below, and a few
// for new files found at the path.
constexpr std::uint64_t kSetAsideRounds = 2 * kSetAsideSteps + 16;

// What became of a file found open to others.
enum class SetAside : std::uint8_t {
  // Set aside: its path names a new file.
  done,
  // Its path names another file already (another copy set it aside).
  moved,
  // The file system cannot make a file the user's alone: the file is used
  // as it is.
  kept,
  // Named aside by a copy that holds no lock for it: one stopped or killed
  // half way, or one of the version before, which sets a file aside in
  // well under the wait.
  marked,
  // Another copy holds the lock of the set-aside's temporary file: it is
  // setting the file aside.
  claimed,
  // Others than the user hold every name of the row of temporary names: the
  // file is used where it is, closed to others from now on.
  names_taken,
};

// A wait for another copy: in steps, run out once it has lasted
// kSetAsideWaitNs by the monotonic clock, or as many steps as make that
// should the clock not be read.
struct CopyWait {
  std::uint64_t start_ns = 0;
  std::uint64_t steps = 0;

  bool ranOut(FileSystem& fs) const {
    return steps >= kSetAsideSteps || (steps > 0 && elapsedNs(start_ns, fs.monotonicClockNs()) >= kSetAsideWaitNs);
  }
  // False when the sleep failed.
  bool sleep(FileSystem& fs) {
    if (steps++ == 0) start_ns = fs.monotonicClockNs();
    return fs.sleepFor(kSetAsideStepNs, nullptr);
  }
};

// The set-aside's temporary name number `index` of the file `old` named
// `path`: "<path>.<inode>.tmp" for the first, "<path>.<inode>.<index>.tmp"
// after it; one row of names for every copy of the program, which a sweep
// of the temporary files of `path` takes as its own.
Result<std::string_view> temporaryNameOf(std::string_view path, const FileStat& old, int index,
                                         std::span<char, kMaxPathBytes> out) {
  ByteWriter writer(out.data(), out.size());
  if (!writer.write(path) || !writer.writeByte('.') || !writeU64(writer, old.inode)) return fail(Error::NameTooLong);
  if (index > 0 && (!writer.writeByte('.') || !writeU64(writer, static_cast<std::uint64_t>(index)))) {
    return fail(Error::NameTooLong);
  }
  if (!writer.write(kTemporarySuffix)) return fail(Error::NameTooLong);
  return writer.view();
}

// What a copy found at the set-aside's temporary names.
enum class Claim : std::uint8_t {
  // It made a temporary file and holds its lock: it alone sets the file
  // aside.
  held,
  // Another copy holds one, or is not yet told apart from one that does.
  other_copy,
  // Something not the user's own stands there (at every name, when the
  // whole row is answered so).
  not_own,
};

// Claims the temporary name `name`: made and locked (`file`), another
// copy's, or passed by for the next name when what stands there is not the
// user's own file with this one name (looked at, never opened). A file left
// there by a copy that can no longer finish is removed first; so is one
// whose lock the file system cannot take, once `waited_out` says its copy
// has had time enough.
Result<Claim> claimName(FileSystem& fs, std::string_view name, std::uint32_t mode, bool waited_out,
                        FileHandle& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TemporaryFound found = removeAbandonedTemporary(fs, name, waited_out);
    if (found == TemporaryFound::not_own) return Claim::not_own;
    if (found != TemporaryFound::gone) break;
    // Made only where nothing is, never opening what stands there.
    const Result<FileHandle> made = fs.open(name, OpenMode::create_new, mode);
    if (made) {
      if (claimNewTemporary(fs, *made, name)) {
        file = *made;
        return Claim::held;
      }
      // A sweep of another copy took it between its making and its lock.
      fs.close(*made);
    } else if (made.error() != Error::PathAlreadyExists) {
      return fail(made.error());
    }
  }
  return Claim::other_copy;
}

// Whether another copy holds a temporary name of the row other than the
// one at `held_index`. Two copies that walked the row while someone else's
// entries came and went may each have claimed a name; each looks at every
// other name once it holds its own, so at least one of them sees the other
// and lets go. What a killed copy left at those names is removed on the
// way; nothing that is not the user's own is opened.
Result<bool> anotherCopyHolds(FileSystem& fs, std::string_view path, const FileStat& old, int held_index) {
  for (int index = 0; index < kSetAsideTemporaryNames; ++index) {
    if (index == held_index) continue;
    char buffer[kMaxPathBytes];
    const std::string_view name = TRY(temporaryNameOf(path, old, index, buffer));
    if (removeAbandonedTemporary(fs, name) == TemporaryFound::in_use) return true;
  }
  return false;
}

// Lets go of the temporary file `file`: its name is removed while it is
// still that file's, then the file is closed.
void dropTemporary(FileSystem& fs, FileHandle file, std::string_view name) {
  const Result<FileStat> opened = fs.statOpen(file);
  const Result<FileStat> named = fs.stat(name);
  if (opened && named && isSameFile(*opened, *named)) (void)fs.remove(name);
  fs.close(file);
}

// The temporary file a copy holds for a set-aside.
struct Claimed {
  Claim claim = Claim::other_copy;
  FileHandle file;
  std::string_view name;
};

// Claims the first name of the row at which nothing but the user's own
// stands, every copy walking the same row, and keeps it only when no other
// copy holds another.
Result<Claimed> claimTemporary(FileSystem& fs, std::string_view path, const FileStat& old, std::uint32_t mode,
                               bool waited_out, std::span<char, kMaxPathBytes> name_buffer) {
  for (int index = 0; index < kSetAsideTemporaryNames; ++index) {
    const std::string_view name = TRY(temporaryNameOf(path, old, index, name_buffer));
    FileHandle file;
    const Claim claim = TRY(claimName(fs, name, mode, waited_out, file));
    if (claim == Claim::not_own) continue;
    if (claim == Claim::other_copy) return Claimed{};
    const Result<bool> contested = anotherCopyHolds(fs, path, old, index);
    if (contested && !*contested) return Claimed{Claim::held, file, name};
    dropTemporary(fs, file, name);
    if (!contested) return fail(contested.error());
    return Claimed{};
  }
  return Claimed{Claim::not_own, {}, {}};
}

// Gives the file `old`, named `path`, a name of its own beside it:
// "<path>.open-to-others-<inode>", or, when something else stands there (a
// file or a link someone put there, which are left as they are), that name
// and "-<n>", n drawn at random, made exclusively like the first. Answers
// false, making no name, when the first name already names the file.
Result<bool> linkAside(FileSystem& fs, std::string_view path, const FileStat& old,
                       std::span<char, kMaxPathBytes> name, std::string_view& aside) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    ByteWriter writer(name.data(), name.size());
    if (!writer.write(path) || !writer.write(kOpenToOthersInfix) || !writeU64(writer, old.inode)) {
      return fail(Error::NameTooLong);
    }
    if (attempt > 0) {
      const std::uint64_t bits = TRY(drawRandomBits());
      if (!writer.writeByte('-') || !writeU64(writer, bits)) return fail(Error::NameTooLong);
    }
    aside = writer.view();
    const Status linked = fs.link(path, aside);
    if (linked) return true;
    if (linked.error() != Error::PathAlreadyExists) return fail(linked.error());
    const Result<FileStat> there = fs.stat(aside);
    if (attempt == 0 && there && isSameFile(*there, old)) return false;
  }
  return fail(Error::PathAlreadyExists);
}

// Whether `path` names the file `old`.
bool isStillAt(FileSystem& fs, std::string_view path, const FileStat& old) {
  const Result<FileStat> named = fs.stat(path);
  return named && isSameFile(*named, old);
}

// Removes the name `aside` this copy gave the file `old`, after a set-aside
// that could not be done: only while `old` is still at `path` (so that it
// keeps a name) and `aside` still names it. The caller still holds the
// temporary file, so no other copy puts a new file at `path` meanwhile.
void unnameAside(FileSystem& fs, std::string_view path, std::string_view aside, const FileStat& old) {
  if (isStillAt(fs, path, old) && isStillAt(fs, aside, old)) (void)fs.remove(aside);
}

// The file system of `device` cannot make a file the user's alone.
SetAside keptAsItIs(FileSystem& fs, std::uint64_t device) {
  fs.devicesWithoutModes().add(device);
  return SetAside::kept;
}

// The set-aside of `old` (open as `file`, named `path`) by the copy that
// holds its temporary file `temporary`.
Result<SetAside> setAsideHolding(FileSystem& fs, FileHandle file, const FileStat& old, std::string_view path,
                                 std::string_view temporary, bool waited_out) {
  // Another copy may have set the file aside before this one took the
  // temporary file; from now on none puts a file at `path`, and the name
  // given below is the old file's.
  if (!isStillAt(fs, path, old)) return SetAside::moved;
  char aside_buffer[kMaxPathBytes];
  std::string_view aside;
  const Result<bool> named_aside = linkAside(fs, path, old, aside_buffer, aside);
  if (!named_aside && named_aside.error() == Error::UnsupportedService) return keptAsItIs(fs, old.device);
  if (!named_aside) return fail(named_aside.error());
  if (!*named_aside && !waited_out) return SetAside::marked;
  // Only the file found there is replaced (a copy of the version before
  // takes no temporary file); the old file keeps its names.
  if (!isStillAt(fs, path, old)) return SetAside::moved;
  const Status replaced = fs.rename(temporary, path);
  if (!replaced) {
    if (*named_aside) unnameAside(fs, path, aside, old);
    return fail(replaced.error());
  }
  // Closed to others once its path names the new file, so that a copy that
  // finds it the user's alone finds it gone from its path too.
  (void)fs.makeOpenFileUsersAlone(file);
  return SetAside::done;
}

// Which waits for another copy have run out: for a copy that named the file
// aside holding no lock, and for one holding the temporary file (or whose
// lock cannot be told, on a file system without locks).
struct Waited {
  bool for_marked = false;
  bool for_claimed = false;
};

// Sets aside the file `old`, open as `file` and named `path` itself: it
// keeps a name of its own beside it, and a new file, made under one of the
// set-aside's temporary names, is renamed over `path`, so that the name is
// never free for anyone to take. On failure the file is left at its path
// as it was.
Result<SetAside> setAsideOpenFile(FileSystem& fs, FileHandle file, const FileStat& old, std::string_view path,
                                  std::uint32_t create_mode, const Waited& waited) {
  char temporary_buffer[kMaxPathBytes];
  const Claimed claimed = TRY(claimTemporary(fs, path, old, create_mode, waited.for_claimed, temporary_buffer));
  if (claimed.claim == Claim::not_own) return SetAside::names_taken;
  if (claimed.claim == Claim::other_copy) return SetAside::claimed;
  // A file made for the user alone that shows bits for others: the file
  // system keeps no modes. A copy waited for as long on either count has
  // stopped half way.
  const Result<FileStat> fresh = fs.statOpen(claimed.file);
  const Result<SetAside> result =
      fresh && fresh->open_to_others && (create_mode & 077) == 0
          ? keptAsItIs(fs, old.device)
          : setAsideHolding(fs, file, old, path, claimed.name, waited.for_marked || waited.for_claimed);
  if (result && *result == SetAside::done) {
    fs.close(claimed.file);
  } else {
    dropTemporary(fs, claimed.file, claimed.name);
  }
  return result;
}

// The user's own link: only what it leads to is closed to others. A file
// that stays open to others all the same is on a file system without
// modes.
void narrowThroughLink(FileSystem& fs, FileHandle file) {
  (void)fs.makeOpenFileUsersAlone(file);
  const Result<FileStat> now = fs.statOpen(file);
  if (now && now->open_to_others) (void)keptAsItIs(fs, now->device);
}

}  // namespace

Result<FileHandle> openClosingOlderSharing(FileSystem& fs, std::string_view path, std::uint32_t create_mode) {
  char stem_buffer[kMaxPathBytes];
  const std::string_view stem = temporaryStemOf(path, stem_buffer);
  if (!stem.empty()) removeAbandonedTemporariesOnce(fs, folderOfPath(path), stem);
  CopyWait for_marked;
  CopyWait for_claimed;
  for (std::uint64_t round = 0; round < kSetAsideRounds; ++round) {
    const FileHandle file = TRY(fs.open(path, OpenMode::append, create_mode));
    const Result<FileStat> opened = fs.statOpen(file);
    if (!opened || !opened->open_to_others || fs.devicesWithoutModes().contains(opened->device)) return file;
    const Result<FileStat> named = fs.stat(path);
    if (named && named->kind == FileKind::symlink) {
      narrowThroughLink(fs, file);
      return file;
    }
    const Waited waited{for_marked.ranOut(fs), for_claimed.ranOut(fs)};
    const Result<SetAside> set_aside = named && isSameFile(*named, *opened)
                                           ? setAsideOpenFile(fs, file, *opened, path, create_mode, waited)
                                           : Result<SetAside>(SetAside::moved);
    if (set_aside && *set_aside == SetAside::kept) return file;
    if (set_aside && *set_aside == SetAside::names_taken) {
      (void)fs.makeOpenFileUsersAlone(file);
      fs.setAsideNamesTaken().raise();
      return file;
    }
    fs.close(file);
    if (!set_aside) return fail(set_aside.error());
    if (*set_aside == SetAside::marked && !for_marked.sleep(fs)) break;
    if (*set_aside == SetAside::claimed && (waited.for_claimed || !for_claimed.sleep(fs))) break;
  }
  return fail(Error::SaveInProgress);
}

}  // namespace teskar
