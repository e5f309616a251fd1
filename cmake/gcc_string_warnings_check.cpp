// Builds strings from literals and other strings as the project's tests do
// (see gcc_string_warnings.cmake). Optimised, GCC 12 warns on this file
// unless the rule reaches it; it is compiled with warnings as errors there,
// so a rule that stops reaching every file fails the build.
#include <string>

std::string joinedRectangles(int count) {
  const auto rect = [](int i) {
    const std::string r = "[" + std::to_string(i * 3) + "," + std::to_string(i * 2) + ",20,10]";
    return R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"shape":{"kind":"rect","rect":)" + r + "}}";
  };
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + rect(i);
  return list;
}
