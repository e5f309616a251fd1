#pragma once

// The PNG snapshot of a composited frame (the shot directory's debug mode).
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar {

class FileSystem;

// Writes the canvas texture as a PNG file at `path` with the whole-file
// writer: the file there afterwards is the old one or the whole new image.
// The shot folder is opened as the user's own and not made
// (writeWholeFileInUsersFolder): a link another user put there, or a folder
// of theirs, gets nothing.
Status writeCompositeShot(FileSystem& fs, const stand_in::Texture& canvas, std::string_view path);

}  // namespace teskar
