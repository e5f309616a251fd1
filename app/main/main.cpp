// Orvalis Duvuduz: the program's entry point.
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/configuration.hpp"
#include "app/dock_icon.hpp"
#include "app/startup.hpp"
#include "teskar/base/error.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/program_services.hpp"
#include "teskar/runtime/panic.hpp"

namespace {

void ignoreSignal(int) {}

// SIGIO and SIGPIPE get handlers that do nothing: a write to a closed pipe
// then fails with an error instead of ending the process.
void installNoOpSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGIO, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
}

bool openWithWorkspace(void*, std::string_view url) { return teskar::openURLWithWorkspace(url); }

}  // namespace

int main() {
  teskar::installPanicHandlers();
  installNoOpSignalHandlers();
  const std::vector<teskar::EnvironmentEntry> environment = teskar::processEnvironmentEntries();
  const std::string resource_path = teskar::mainBundleResourcePath();
  const std::string executable_path = teskar::programExecutablePath();

  teskar::orvalis::EntryServices services;
  services.host = &teskar::teskarAppKitFunctions();
  services.resource_path = resource_path;
  services.executable_path = executable_path;
  const teskar::Result<bool> icon = teskar::orvalis::iconFileIsPresent(teskar::posixFileSystem());
  services.icon_file_present = icon.value_or(false);
  if (!icon) services.icon_file_unreadable = icon.error();
  services.url_opener = {nullptr, openWithWorkspace};
  services.dock_icon_builder = {teskar::watchingHandle, teskar::releaseWatchingHandle,
                                teskar::orvalis::buildEmbeddedDockIcon};
  services.environment = environment;

  const teskar::Status status = teskar::orvalis::runApplication(services);
  if (!status) {
    const std::string_view name = teskar::errorName(status.error());
    std::fprintf(stderr, "error: %.*s\n", static_cast<int>(name.size()), name.data());
    return 1;
  }
  return 0;
}
