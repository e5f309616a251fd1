/*
 * Checks that eventToJson writes a dropped path of 9002 characters whole, with the quote at its
 * end escaped, and still writes the short path that follows it.
 */
#include "tests/support/event_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar::testing {
namespace {

TEST(EventJson, LongTextsAreWrittenWhole) {
  const std::string long_path = "/" + std::string(9000, 'p') + "\"";
  const std::string_view paths[] = {long_path, "/short"};
  FilesDropped drop;
  drop.window_id = 1;
  drop.view_label = "main";
  drop.paths = paths;
  const std::string json = eventToJson(Event::filesDropped(drop));
  EXPECT_NE(json.find("\"paths\":[\"/" + std::string(9000, 'p') + "\\\"\",\"/short\"]"), std::string::npos);
}

}  // namespace
}  // namespace teskar::testing
