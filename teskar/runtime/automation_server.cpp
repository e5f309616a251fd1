#include "teskar/runtime/automation_server.hpp"

#include "teskar/runtime/file_system.hpp"

namespace teskar {

Status setAutomationServer(Server& server, __int128 stale_after_ns, FileSystem& file_system,
                           std::string_view directory, std::string_view fallback_title) {
  if (stale_after_ns <= 0) return fail(Error::InvalidDimension);
  if (directory.empty() || directory.find('\0') != std::string_view::npos) return fail(Error::InvalidPath);
  if (directory.size() > kAutomationDirectoryBytes) return fail(Error::NameTooLong);
  if (fallback_title.size() > kAutomationTitleBytes) return fail(Error::StringTooLong);
  server.stale_after_ns = stale_after_ns;
  server.file_system = &file_system;
  TRY(server.directory.assign(directory, Error::NameTooLong));
  TRY(server.fallback_title.assign(fallback_title, Error::StringTooLong));
  return {};
}

Result<std::string_view> automationPath(std::string_view directory, std::string_view file_name,
                                        AutomationPath& path) {
  path.clear();
  TRY(path.append(directory, Error::NoSpaceLeft));
  TRY(path.append("/", Error::NoSpaceLeft));
  TRY(path.append(file_name, Error::NoSpaceLeft));
  return path.view();
}

namespace {

// Writes `bytes` as the whole file `name` in the automation directory.
// `opened` tells whether the file was opened, and so whether a failed write
// may have left part of the bytes in it.
Status writeDirectoryFile(const Server& server, std::string_view name, std::string_view bytes, bool& opened) {
  opened = false;
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  FileSystem& fs = *server.file_system;
  AutomationPath buffer;
  const std::string_view path = TRY(automationPath(server.directory.view(), name, buffer));
  TRY(fs.makePath(server.directory.view(), kPrivateDirectoryMode));
  const FileHandle file = TRY(fs.open(path, OpenMode::replace_private, kPrivateFileMode));
  opened = true;
  const Status written = writeAllAt(fs, file, bytes, 0);
  fs.close(file);
  return written;
}

}  // namespace

Status writeAutomationFile(const Server& server, std::string_view name, std::string_view bytes) {
  bool opened = false;
  return writeDirectoryFile(server, name, bytes, opened);
}

Status replaceAutomationFile(const Server& server, std::string_view name, std::string_view bytes) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  FixedString<kAutomationLongestNameBytes> temporary;
  TRY(temporary.assign(name, Error::NoSpaceLeft));
  TRY(temporary.append(".tmp", Error::NoSpaceLeft));
  AutomationPath final_path;
  AutomationPath temporary_path;
  const std::string_view to = TRY(automationPath(server.directory.view(), name, final_path));
  const std::string_view from = TRY(automationPath(server.directory.view(), temporary.view(), temporary_path));
  bool opened = false;
  const Status written = writeDirectoryFile(server, temporary.view(), bytes, opened);
  if (!written) {
    // A half-written temporary file would keep the space it took (on a full
    // disk, the space every later write needs) until the next success.
    if (opened) (void)server.file_system->remove(from);
    return written;
  }
  return server.file_system->rename(from, to);
}

}  // namespace teskar
