#include "teskar/runtime/automation_server.hpp"

#include <algorithm>

#include "teskar/base/hash.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {

void ListingPrint::add(std::string_view name, std::uint64_t inode) {
  if (inode == 0) known = false;
  const std::uint64_t h = wyhash(name, inode);
  ++count;
  sum += h;
  mix ^= splitmix64Mix(h);
}

namespace {

bool keyBefore(const WatcherShare::Key& key, std::uint64_t device, std::uint64_t inode) {
  return key.device < device || (key.device == device && key.inode < inode);
}

}  // namespace

bool WatcherShare::Copy::holds(std::uint64_t device, std::uint64_t inode, __int128 modified_ns) const {
  const Key* end = keys + count;
  const Key* at = std::lower_bound(keys, end, std::pair{device, inode}, [](const Key& key, const auto& wanted) {
    return keyBefore(key, wanted.first, wanted.second);
  });
  return at != end && at->device == device && at->inode == inode && at->modified_ns == modified_ns;
}

void WatcherShare::publish(std::span<const KnownCommandFile> files) {
  const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::uint32_t count = 0;
  for (const KnownCommandFile& file : files) {
    if (!file.own || !file.passed_over) continue;
    std::atomic<std::uint64_t>* words = words_ + std::size_t{count++} * kWords;
    const auto stamp = static_cast<unsigned __int128>(file.modified_ns);
    words[0].store(file.device, std::memory_order_relaxed);
    words[1].store(file.inode, std::memory_order_relaxed);
    words[2].store(static_cast<std::uint64_t>(stamp), std::memory_order_relaxed);
    words[3].store(static_cast<std::uint64_t>(stamp >> 64), std::memory_order_relaxed);
  }
  count_.store(count, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

void WatcherShare::copyInto(Copy& copy) const {
  // A publication takes a few microseconds: the copy is tried a few times,
  // and kept as it was should one be under way each time.
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::uint64_t before = sequence_.load(std::memory_order_acquire);
    if (before == copy.sequence) return;
    if (before % 2 != 0) continue;
    const std::uint32_t count = std::min<std::uint32_t>(count_.load(std::memory_order_relaxed),
                                                        static_cast<std::uint32_t>(kKnownCommandFiles));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::atomic<std::uint64_t>* words = words_ + std::size_t{i} * kWords;
      const unsigned __int128 stamp = (static_cast<unsigned __int128>(words[3].load(std::memory_order_relaxed)) << 64) |
                                      words[2].load(std::memory_order_relaxed);
      copy.keys[i] = {words[0].load(std::memory_order_relaxed), words[1].load(std::memory_order_relaxed),
                      static_cast<__int128>(stamp)};
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before) {
      // Torn: known as no copy until the next try.
      copy.count = 0;
      copy.sequence = 0;
      continue;
    }
    copy.count = count;
    copy.sequence = before;
    return;
  }
}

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

Result<UsersFolder> openAutomationFolder(const Server& server, FolderMaking making, FolderRefusal* refusal) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  return openUsersFolder(*server.file_system, server.directory.view(), making, kPrivateDirectoryMode, refusal);
}

Status keepAutomationFolder(const Server& server, KeptFolder& kept, FolderRefusal* refusal) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  return keepUsersFolder(kept, *server.file_system, server.directory.view(), FolderMaking::none,
                         kPrivateDirectoryMode, refusal);
}

Status replaceAutomationFile(const Server& server, std::string_view name, std::string_view bytes) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  AutomationPath buffer;
  const std::string_view path = TRY(automationPath(server.directory.view(), name, buffer));
  if (path.size() + kTemporarySuffix.size() >= kAutomationPathBytes) return fail(Error::NoSpaceLeft);
  return writeWholeFileInUsersFolder(*server.file_system, path, bytes, kPrivateFileMode, FolderMaking::missing);
}

Status removeAutomationFile(const Server& server, std::string_view name) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  AutomationPath buffer;
  const std::string_view path = TRY(automationPath(server.directory.view(), name, buffer));
  const Result<UsersFolder> folder = openAutomationFolder(server, FolderMaking::none);
  if (!folder) return folder.error() == Error::FileNotFound ? Status{} : fail(folder.error());
  FolderFiles files(*server.file_system, *folder);
  const Status removed = files.remove(path);
  if (removed || removed.error() == Error::FileNotFound) return {};
  return removed;
}

}  // namespace teskar
