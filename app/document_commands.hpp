#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/document_files.hpp"
#include "app/external_url.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/known_folders.hpp"

namespace teskar::orvalis {

inline constexpr std::uint64_t kMaxReadableFileBytes = 33554432;  // 32 MiB
inline constexpr std::size_t kReadChunkBytes = 196608;
inline constexpr std::size_t kAssetRootCapacity = 2048;

// State of the page's document commands: one document open for writing and
// one file open for reading at a time. Lives for the whole run on the main
// thread; nothing else touches it.
//
// A document is never written in place: begin makes a new file in the
// document's folder (held open for the whole save), finish syncs it and
// renames it over the document in that folder, and cancel deletes it, so a
// save that does not finish leaves the previous document as it was. One save
// runs at a time: begin is refused while one is open, and a save that hit a
// write error stays failed until finish (which answers that error) or
// cancel. Finish with no save open answers `NoOpenFile`.
struct App {
  DocumentFiles* files = &posixDocumentFiles();
  // Unbound, every link is refused; the entry point binds the platform's.
  ExternalUrlOpener url_opener;

  // The open save (its file is kNoDocumentFile when none is open).
  PendingSave write_save;
  std::uint64_t write_offset = 0;
  // The write error that failed the open save; its new file is gone.
  std::optional<Error> write_failure;

  DocumentFile read_file = kNoDocumentFile;
  std::uint64_t read_offset = 0;

  // The bundle's web frontend folder.
  FixedString<kAssetRootCapacity> asset_root;
  // The process environment (read for the main window's content source).
  std::span<const EnvironmentEntry> environment;
};

// The eight command handlers. Each takes the request's raw payload text and a
// buffer for its reply, and returns the reply (one JSON value) or an error.
// Payloads that carry data are one JSON string literal.
using DocumentCommandHandler = Result<std::string_view> (*)(App& app, std::string_view payload,
                                                            std::span<char> output);

Result<std::string_view> beginFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> appendFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> finishFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> cancelFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> beginReadFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> readFileChunk(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> finishReadFile(App& app, std::string_view payload, std::span<char> output);
Result<std::string_view> openUrl(App& app, std::string_view payload, std::span<char> output);

// Closes whatever the commands left open (process end).
void closeDocumentFiles(App& app);

// Path checks of begin and read.begin: absolute, no byte below 0x20, and the
// document or readable file extension.
bool isDocumentPath(std::string_view path);
bool isReadablePath(std::string_view path);

}  // namespace teskar::orvalis
