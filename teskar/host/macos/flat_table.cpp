/*
 * Builds one constant table on first use from the shared function list, whose order must follow
 * the struct's members.
 */
#include "teskar/host/macos/flat_interface.hpp"

namespace teskar {

const TeskarAppKitInterface& teskarAppKitFunctions() {
#define TESKAR_APPKIT_TABLE_ENTRY(member, name) .member = name,
  static const TeskarAppKitInterface table{TESKAR_APPKIT_FUNCTIONS(TESKAR_APPKIT_TABLE_ENTRY)};
#undef TESKAR_APPKIT_TABLE_ENTRY
  return table;
}

}  // namespace teskar
