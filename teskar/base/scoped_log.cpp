/*
 * Builds a warning line in a fixed buffer and, for the printing path, sends it to standard error.
 * Both entry points share one line builder, so the plain and printed forms differ only in colour
 * and in the cut of the scope.
 */
#include "teskar/base/scoped_log.hpp"

#include <unistd.h>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/standard_error.hpp"

namespace teskar {

namespace {

constexpr std::size_t kLineBytes = 1024;

void writeLine(ByteWriter& line, std::string_view level, std::string_view scope, std::string_view text) {
  (void)line.write(level);
  (void)line.write("(");
  (void)line.write(scope);
  (void)line.write("): ");
  (void)line.write(text.substr(0, kLineBytes / 2));
  (void)line.writeByte('\n');
}

}  // namespace

std::string_view formatScopedWarning(std::string_view scope, std::string_view text, char* buffer,
                                     std::size_t capacity) {
  ByteWriter line(buffer, capacity);
  writeLine(line, "warning", scope, text);
  return line.view();
}

void writeScopedWarning(std::string_view scope, std::string_view text) {
  char buffer[kLineBytes];
  ByteWriter line(buffer, sizeof buffer);
  const bool terminal = isatty(2) == 1;
  // With the scope cut to 64 bytes and the text to 512, the 16-byte coloured level and 5 bytes of
  // punctuation make at most 597 bytes, within the 1024 of the buffer.
  writeLine(line, terminal ? "\x1b[33mwarning\x1b[0m" : "warning", scope.substr(0, 64), text);
  // Taken only once the line is complete, so other writers wait for the write alone and not for
  // the formatting.
  StandardErrorLock lock;
  writeStandardError(line.view());
}

}  // namespace teskar
