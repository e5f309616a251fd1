// Hello Teskar's entry point: the host with the one window, the runtime with
// the application's configuration, then the host's run loop until the
// application quits (Quit, closing the window, or SIGTERM).
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "examples/hello/hello.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/program_services.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/trace.hpp"

namespace {

using teskar::Error;
using teskar::Status;

// The window may show pages of this origin only.
constexpr std::array<std::string_view, 1> kNavigationOrigins = {hello::kPageOrigin};

// The runtime's fields, the navigation policy, then the run loop.
Status runWith(teskar::Runtime& runtime, teskar::MacPlatform& platform, const teskar::AppConfig& config,
               std::string_view page_folder) {
  runtime.platform = teskar::macPlatformRecord(platform);
  runtime.config = config;
  runtime.trace_sink = teskar::StdoutTraceSink::sink();  // text lines on standard error
  runtime.tracing_enabled = true;
  TRY(hello::configureBridge(runtime));
  const teskar::PlatformServices& services = runtime.platform.services;
  teskar::SecurityPolicy policy;
  policy.navigation_origins = kNavigationOrigins;
  TRY(services.configureSecurityPolicy(services.context, policy));
  teskar::logAt(runtime, teskar::TraceLevel::info, "runtime.init", "runtime initialized",
                {teskar::TraceField::ofText("app", hello::kApplicationId)});
  teskar::RunContext context{.runtime = &runtime, .app = hello::appHandle(page_folder)};
  TRY(runtime.platform.run(runtime.platform.context, teskar::handlePlatformEvent, &context));
  teskar::logAt(runtime, teskar::TraceLevel::info, "runtime.done", "runtime finished");
  return {};
}

Status run(std::string_view page_folder) {
  teskar::AppConfig config;
  TRY(hello::fillConfig(config));
  const teskar::TeskarAppKitInterface& fn = teskar::teskarAppKitFunctions();
  // No icon path: the host keeps its default icon.
  teskar::TeskarAppKitHandle host = teskar::createMacHost(fn, config, "");
  if (host == nullptr) return teskar::fail(Error::CreateFailed);
  // The platform record must stay where it is until the host is destroyed.
  teskar::MacPlatform platform;
  platform.host = host;
  platform.fn = &fn;
  platform.options = config;
  Status status;
  if (auto runtime = teskar::createRuntime()) {
    status = runWith(**runtime, platform, config, page_folder);
    (*runtime)->stopped = true;
    teskar::destroyRuntime(*runtime);
  } else {
    status = teskar::fail(runtime.error());
  }
  fn.destroy(host);
  return status;
}

}  // namespace

int main() {
  // The program's resources: the Resources folder beside it.
  const std::string resources = teskar::mainBundleResourcePath();
  Status status = teskar::fail(Error::MissingBundleResources);
  if (!resources.empty()) status = run(resources + "/" + std::string(hello::kPageFolder));
  if (status) return 0;
  const std::string_view name = teskar::errorName(status.error());
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(name.size()), name.data());
  return 1;
}
