/*
 * Fills the automation settings and does the file work in their directory. setAutomationServer has
 * to succeed first, since the calls that take a filled Server answer UnsupportedService while its
 * file system is null. Writing and removing both join the name with automationPath, then act
 * inside a folder opened as the user's own.
 */
#include "teskar/runtime/automation_server.hpp"

#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {

Status setAutomationServer(Server& server, __int128 stale_after_ns, FileSystem& file_system,
                           std::string_view directory, std::string_view fallback_title) {
  if (stale_after_ns <= 0) return fail(Error::InvalidDimension);
  if (directory.empty() || directory.find('\0') != std::string_view::npos) return fail(Error::InvalidPath);
  if (directory.size() > kAutomationDirectoryBytes) return fail(Error::NameTooLong);
  if (fallback_title.size() > kAutomationTitleBytes) return fail(Error::StringTooLong);
  // Both lengths were checked above, so neither assign below can fail and leave the settings half
  // filled.
  server.stale_after_ns = stale_after_ns;
  server.file_system = &file_system;
  TRY(server.directory.assign(directory, Error::NameTooLong));
  TRY(server.fallback_title.assign(fallback_title, Error::StringTooLong));
  return {};
}

Result<std::string_view> automationPath(std::string_view directory, std::string_view file_name,
                                        AutomationPath& path) {
  // The answer points into `path`, so it holds only while that buffer lives and is not refilled.
  path.clear();
  TRY(path.append(directory, Error::NoSpaceLeft));
  TRY(path.append("/", Error::NoSpaceLeft));
  TRY(path.append(file_name, Error::NoSpaceLeft));
  return path.view();
}

Result<UsersFolder> openAutomationFolder(const Server& server, FolderMaking making, FolderRefusal* refusal) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  return openUsersFolder(*server.file_system, server.directory.view(), making, kPrivateDirectoryMode, refusal);
}

Status replaceAutomationFile(const Server& server, std::string_view name, std::string_view bytes) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  AutomationPath buffer;
  const std::string_view path = TRY(automationPath(server.directory.view(), name, buffer));
  // One byte stays free for a terminating 0: with the 4-byte suffix, a 251-byte path gives 255 and
  // passes, 252 gives 256 and is refused.
  if (path.size() + kTemporarySuffix.size() >= kAutomationPathBytes) return fail(Error::NoSpaceLeft);
  return writeWholeFileInUsersFolder(*server.file_system, path, bytes, kPrivateFileMode, FolderMaking::missing);
}

Status removeAutomationFile(const Server& server, std::string_view name) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  AutomationPath buffer;
  const std::string_view path = TRY(automationPath(server.directory.view(), name, buffer));
  const Result<UsersFolder> folder = openAutomationFolder(server, FolderMaking::none);
  // Only a missing folder counts as removed; a refused one is passed on, since the file may still
  // be there.
  if (!folder) return folder.error() == Error::FileNotFound ? Status{} : fail(folder.error());
  FolderFiles files(*server.file_system, *folder);
  const Status removed = files.remove(path);
  if (removed || removed.error() == Error::FileNotFound) return {};
  return removed;
}

}  // namespace teskar
