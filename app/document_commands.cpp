#include "app/document_commands.hpp"

#include <array>

#include "app/base64.hpp"
#include "app/json_string.hpp"
#include "teskar/base/ascii_text.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"

namespace teskar::orvalis {
namespace {

constexpr std::string_view kOk = R"({"ok":true})";

bool hasControlByte(std::string_view path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

Result<std::string_view> bytesReply(std::uint64_t count, std::span<char> output) {
  ByteWriter writer(output);
  TRY(writer.write(R"({"ok":true,"bytes":)"));
  TRY(writeU64(writer, count));
  TRY(writer.write("}"));
  return writer.view();
}

// Drops the unfinished document: its new file goes, the document stays.
void discardWrite(App& app) {
  app.files->endSave(app.write_save);
  app.write_offset = 0;
}

// A save is open from a successful begin until finish or cancel, failed or
// not.
bool saveIsOpen(const App& app) {
  return app.write_save.file != kNoDocumentFile || app.write_failure.has_value();
}

// Ends the open save's writing: nothing more goes into it, and finish
// answers `error`.
void failSave(App& app, Error error) {
  discardWrite(app);
  app.write_failure = error;
}

// Resolves the document and makes its new file in the document's folder.
Status startSave(App& app, std::string_view path) {
  TargetPath target;
  TRY(app.files->resolveTarget(path, target));
  return app.files->beginSave(target.view(), app.write_save);
}

// Decodes and checks the document path, then starts its save. A refusal
// leaves an open save as it was and, without one, no save open.
Status openSave(App& app, std::string_view payload) {
  std::array<char, kDocumentPathCapacity> buffer;
  const std::string_view path = TRY(decodeJsonString(payload, buffer));
  if (!isDocumentPath(path)) return fail(Error::InvalidOsselPath);
  if (saveIsOpen(app)) return fail(Error::SaveInProgress);
  app.write_offset = 0;
  const Status started = startSave(app, path);
  if (!started) discardWrite(app);
  return started;
}

void closeRead(App& app) {
  if (app.read_file != kNoDocumentFile) app.files->close(app.read_file);
  app.read_file = kNoDocumentFile;
  app.read_offset = 0;
}

Status writeAll(App& app, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t written =
        TRY(app.files->writeAt(app.write_save.file, bytes.subspan(done), app.write_offset + done));
    if (written == 0) return fail(Error::FileSystemFailed);
    done += written;
  }
  return {};
}

// Syncs the new file and puts it in place of the document.
Status commitWrite(App& app) {
  PendingSave& save = app.write_save;
  TRY(app.files->truncate(save.file, app.write_offset));
  TRY(app.files->sync(save.file));
  return app.files->commitSave(save);
}

Result<std::size_t> readFull(App& app, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t read = TRY(app.files->readAt(app.read_file, buffer.subspan(done), app.read_offset + done));
    if (read == 0) break;
    done += read;
  }
  return done;
}

}  // namespace

bool isDocumentPath(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.ends_with(".orvf") && !hasControlByte(path);
}

bool isReadablePath(std::string_view path) {
  static constexpr std::array<std::string_view, 9> kExtensions = {".orvf", ".png",  ".jpg", ".jpeg", ".heic",
                                                                  ".heif", ".webp", ".pdf", ".txt"};
  if (path.empty() || path.front() != '/' || hasControlByte(path)) return false;
  for (std::string_view extension : kExtensions) {
    if (endsWithIgnoringCase(path, extension)) return true;
  }
  return false;
}

Result<std::string_view> beginFile(App& app, std::string_view payload, std::span<char>) {
  TRY(openSave(app, payload));
  return kOk;
}

Result<std::string_view> appendFile(App& app, std::string_view payload, std::span<char>) {
  std::array<char, kBase64ChunkTextCapacity> text_buffer;
  const std::string_view text = TRY(decodeJsonString(payload, text_buffer));
  std::array<std::uint8_t, kDecodedChunkCapacity> bytes;
  const std::size_t count = TRY(decodeBase64(text, bytes));
  if (!saveIsOpen(app)) return fail(Error::NoOpenFile);
  if (app.write_failure) return fail(*app.write_failure);
  const Status written = writeAll(app, std::span<const std::uint8_t>(bytes.data(), count));
  if (!written) {
    failSave(app, written.error());
    return fail(written.error());
  }
  app.write_offset += count;
  return kOk;
}

Result<std::string_view> finishFile(App& app, std::string_view, std::span<char> output) {
  if (app.write_failure) {
    const Error error = *app.write_failure;
    app.write_failure.reset();
    return fail(error);
  }
  // No begin, a refused begin, or a save already finished or answered failed:
  // nothing was saved, so nothing is answered as saved.
  if (app.write_save.file == kNoDocumentFile) return fail(Error::NoOpenFile);
  // The answer is written first, so a save is never put in place and then
  // answered as failed.
  const Result<std::string_view> reply = bytesReply(app.write_offset, output);
  if (!reply) return reply;
  const Status committed = commitWrite(app);
  discardWrite(app);
  TRY(committed);
  return reply;
}

Result<std::string_view> cancelFile(App& app, std::string_view, std::span<char>) {
  discardWrite(app);
  app.write_failure.reset();
  return kOk;
}

Result<std::string_view> beginReadFile(App& app, std::string_view payload, std::span<char> output) {
  std::array<char, kReadablePathCapacity> buffer;
  const std::string_view path = TRY(decodeJsonString(payload, buffer));
  if (!isReadablePath(path)) return fail(Error::InvalidReadablePath);
  // The new file replaces the open read only once it is taken: a refused
  // begin leaves the open read where it was.
  const DocumentFile file = TRY(app.files->openForReading(path));
  const Result<std::uint64_t> size = app.files->size(file);
  if (!size || *size > kMaxReadableFileBytes) {
    app.files->close(file);
    return fail(size ? Error::OsselFileTooLarge : size.error());
  }
  const Result<std::string_view> reply = bytesReply(*size, output);
  if (!reply) {
    app.files->close(file);
    return reply;
  }
  closeRead(app);
  app.read_file = file;
  return reply;
}

Result<std::string_view> readFileChunk(App& app, std::string_view, std::span<char> output) {
  if (app.read_file == kNoDocumentFile) return fail(Error::NoOpenFile);
  std::array<std::uint8_t, kReadChunkBytes> chunk;
  const std::size_t count = TRY(readFull(app, chunk));
  // Checked before the offset moves, so a refused chunk is read again.
  if (output.size() < base64EncodedSize(count) + 2) return fail(Error::Base64OutputTooSmall);
  app.read_offset += count;
  output[0] = '"';
  const std::size_t encoded = TRY(encodeBase64(std::span<const std::uint8_t>(chunk.data(), count), output.subspan(1)));
  output[encoded + 1] = '"';
  return std::string_view(output.data(), encoded + 2);
}

Result<std::string_view> finishReadFile(App& app, std::string_view, std::span<char>) {
  closeRead(app);
  return kOk;
}

Result<std::string_view> openUrl(App& app, std::string_view payload, std::span<char>) {
  std::array<char, kUrlCapacity> buffer;
  const std::string_view url = TRY(decodeJsonString(payload, buffer));
  if (!orvalis_console_open_url(app.url_opener, url.data(), url.size())) return fail(Error::InvalidExternalUrl);
  return kOk;
}

void closeDocumentFiles(App& app) {
  discardWrite(app);
  app.write_failure.reset();
  closeRead(app);
}

}  // namespace teskar::orvalis
