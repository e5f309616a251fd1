#include "teskar/host/macos/program_services.hpp"

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

std::string mainBundleResourcePath() { return stand_in::World::shared().mainBundle().resource_path; }

std::string programExecutablePath() { return stand_in::World::shared().mainBundle().executable_path; }

bool openURLWithWorkspace(std::string_view url) { return stand_in::World::shared().workspace().openURL(url); }

}  // namespace teskar
