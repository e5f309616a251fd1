#pragma once

// The set-aside of a file an older version left open to others (0644): the
// log and the window-state file's lock are opened through it, so that
// whoever opened the old file before reaches nothing written after.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar {

// Names a file set aside by openClosingOlderSharing: the file's path, then
// ".open-to-others-" and the file's inode number; when something else
// stands at that name (someone put a file or a link there), that name and
// "-" and a number drawn at random.
inline constexpr std::string_view kOpenToOthersInfix = ".open-to-others-";

// The record a run logs, once, when a file system cannot make its files the
// user's alone (DevicesWithoutModes::takeNotice), with the file's path.
inline constexpr std::string_view kModesNotKeptName = "file.modes_not_kept";
inline constexpr std::string_view kModesNotKeptMessage =
    "this file system cannot make files the user's alone: they are used as they are";

// The record a run logs, once, when others held every temporary name an
// older file could be set aside through (FileSystem::setAsideNamesTaken),
// with the file's path.
inline constexpr std::string_view kSetAsideNamesTakenName = "file.set_aside_names_taken";
inline constexpr std::string_view kSetAsideNamesTakenMessage =
    "others hold every name an older file could be set aside through: it is used where it is, closed to others";

// Opens the user's file `path` to append (made with `create_mode` when
// missing). A file there that an older version left open to others (0644)
// is set aside for good under a name of its own beside it, its bytes kept
// and closed to others, and a new file made with `create_mode` is renamed
// over `path`: whoever opened the old file before reaches nothing written
// after, and the name is never free for anyone else to take. A file reached
// through the user's own link is only closed to others.
//
// The new file is made under the first of a fixed row of temporary names,
// `<path>.<inode>.tmp` then `<path>.<inode>.<k>.tmp` for k from 1 (the old
// file's inode; kSetAsideTemporaryNames in all), at which nothing but the
// user's own stands: anything else there (another user's file, a link, a
// pipe, a folder, a further name of one of the user's files, which others
// can put in a folder they may write) is passed by, looked at and never
// opened, locked or removed. Every copy walks the same row; the copy of the
// program that holds the lock of the name it claimed, and sees no other copy
// holding another, is the only one setting the old file aside; it keeps the
// lock from before it names the old file aside until the new file is in
// place, and renames only over the old file. Other copies wait for it (at
// most 0.2 s, by the monotonic clock) and open the new file; one that finds
// the old file named aside by a copy that holds no such lock (stopped, or of
// the version before) waits for it as long, then finishes its work. What a
// copy killed on the way left is removed by the next
// (removeAbandonedTemporariesOnce, as for a save), and the old file keeps a
// name whatever the order of copies.
//
// A file system that cannot make a file the user's alone (the temporary
// file, made 0600, shows bits for others; a further name or a mode change
// is refused as unsupported) gets its file used as it is, with no wait and
// nothing left beside it; its device is noted in
// `fs.devicesWithoutModes()`, whose notice the caller says once.
//
// When others hold every name of the row, the file is used where it is,
// closed to others from then on (whoever opened it before keeps what they
// opened), and `fs.setAsideNamesTaken()` is raised, which the caller says
// once.
//
// A set-aside that cannot be done fails (its error; SaveInProgress when the
// wait ran out) and leaves the old file as it was, unwritten.
Result<FileHandle> openClosingOlderSharing(FileSystem& fs, std::string_view path, std::uint32_t create_mode);

// Whether `path` still names the open `file` (a link there counts as
// leading to it): after taking the file's lock, a writer checks that
// another copy has not set the file aside and made a new one at its path
// meanwhile, whose lock the others take.
bool stillAtItsName(FileSystem& fs, FileHandle file, std::string_view path);
// The same for an entry of an open folder.
bool stillAtItsEntry(FileSystem& fs, FileHandle file, const EntryAt& entry);

}  // namespace teskar
