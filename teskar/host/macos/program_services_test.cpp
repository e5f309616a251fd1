/*
 * Installs a local World with known bundle paths, then checks that the free functions return those
 * paths and pass a URL to its workspace.
 */
#include "teskar/host/macos/program_services.hpp"

#include <gtest/gtest.h>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {
namespace {

TEST(ProgramServices, ReadTheInstalledWorldsBundleAndWorkspace) {
  stand_in::World world(true);
  stand_in::World::install(&world);
  world.mainBundle().resource_path = "/opt/Orvalis/Resources";
  world.mainBundle().executable_path = "/opt/Orvalis/orvalis-duvuduz";

  EXPECT_EQ(mainBundleResourcePath(), "/opt/Orvalis/Resources");
  EXPECT_EQ(programExecutablePath(), "/opt/Orvalis/orvalis-duvuduz");
  EXPECT_TRUE(openURLWithWorkspace("https://example.com/a"));
  EXPECT_EQ(world.workspace().openedURLs(), std::vector<std::string>{"https://example.com/a"});
  // Uninstalled before the local world is destroyed, so no later test reaches it.
  stand_in::World::install(nullptr);
}

}  // namespace
}  // namespace teskar
