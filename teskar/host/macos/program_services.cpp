/*
 * Answers the entry point's platform questions from the shared World: bundle paths and opening
 * links. The environment is read directly from the process.
 */
#include "teskar/host/macos/program_services.hpp"

#include "teskar/host/macos/stand_in/world.hpp"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace teskar {

std::string mainBundleResourcePath() { return stand_in::World::shared().mainBundle().resource_path; }

std::string programExecutablePath() { return stand_in::World::shared().mainBundle().executable_path; }

std::vector<EnvironmentEntry> processEnvironmentEntries() {
  std::vector<EnvironmentEntry> entries;
  // The array ends with a null pointer.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // Splits at the first "=", so "A=b=c" gives "A" and "b=c".
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) entries.push_back({text.substr(0, equals), text.substr(equals + 1)});
  }
  return entries;
}

bool openURLWithWorkspace(std::string_view url) { return stand_in::World::shared().workspace().openURL(url); }

}  // namespace teskar
