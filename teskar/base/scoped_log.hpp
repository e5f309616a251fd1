#pragma once

// Scoped warnings on standard error: "warning(<scope>): <text>\n", written
// whole under the standard-error lock; the level word is coloured when
// standard error is a terminal.
#include <string_view>

namespace teskar {

void writeScopedWarning(std::string_view scope, std::string_view text);

// The line as written, without colour.
std::string_view formatScopedWarning(std::string_view scope, std::string_view text, char* buffer, std::size_t capacity);

}  // namespace teskar
