/*
 * Passes a command to the named extension module, or through the list until one fails.
 */
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

Status ModuleRegistry::dispatchCommand(std::string_view runtime_identity, const ModuleCommand& command) const {
  if (command.has_target) {
    if (!present) return fail(Error::MissingDependency);
    for (const ExtensionModule& module : modules) {
      if (module.id != command.target_module_id) continue;
      // A named module without a command function is success; a handler's own error becomes
      // ModuleFailed.
      if (module.command != nullptr && !module.command(module.context, runtime_identity, command)) {
        return fail(Error::ModuleFailed);
      }
      return {};
    }
    return fail(Error::MissingDependency);
  }
  // With nobody named, an absent registry is success, not MissingDependency.
  if (!present) return {};
  for (const ExtensionModule& module : modules) {
    if (module.command == nullptr) continue;
    if (!module.command(module.context, runtime_identity, command)) return fail(Error::ModuleFailed);
  }
  return {};
}

}  // namespace teskar
