/*
 * Checks that shaderBindingsMatch accepts the built-in shader sources and refuses altered ones.
 * Each case copies a program's source, replaces one piece of text and checks the result against
 * that program's unchanged function list. A last check rewrites only spacing and comments, which
 * must still match.
 */
#include "teskar/host/macos/stand_in/shader_bindings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "teskar/host/macos/stand_in/shader_programs.hpp"

namespace teskar::stand_in {
namespace {

// The shader files as they are match; each planted binding mismatch, of
// the kind C++ would compile and run unnoticed, is refused.
TEST(ShaderBindings, EveryBindingAttributeIsTheDevicesOwn) {
  const auto programs = builtInShaderPrograms();
  // Fatal on a mismatch, because the cases below index programs 0 and 1 directly.
  ASSERT_EQ(programs.size(), 2u);
  for (const ShaderProgram& program : programs) EXPECT_TRUE(shaderBindingsMatch(program.source, program.functions));

  struct Case {
    const char* name;
    std::size_t program;  // 0 the presenter, 1 the compositor
    std::string find;
    std::string replacement;
  };
  // Two cases alter `u [[buffer(0)]]` in the compositor; the text that follows it in the search
  // string tells the two places apart.
  const Case cases[] = {
      {"texture index", 0, "[[texture(0)]]", "[[texture(3)]]"},
      {"sampler index", 0, "[[sampler(0)]]", "[[sampler(1)]]"},
      {"no stage-in attribute", 0, "in [[stage_in]]", "in"},
      {"vertex record without its position attribute", 0, "position [[position]]", "position"},
      {"vertex id without its attribute", 0, "vid [[vertex_id]]", "vid"},
      {"read texture index", 1, "quad_texture [[texture(0)]]", "quad_texture [[texture(1)]]"},
      {"vertex buffer index", 1, "u [[buffer(0)]]) {\n  float2", "u [[buffer(1)]]) {\n  float2"},
      {"buffer bound as a texture", 1, "u [[buffer(0)]],\n", "u [[texture(0)]],\n"},
      {"composite record without its position attribute", 1, "position [[position]]", "position"},
      {"a vertex function declared as a fragment", 1, "vertex TeskarCompositeVertexOut",
       "fragment TeskarCompositeVertexOut"},
      {"a function that is not there", 1, "teskar_composite_fragment(", "teskar_composite_fragmant("},
  };
  for (const Case& c : cases) {
    const ShaderProgram& program = programs[c.program];
    std::string planted(program.source);
    const std::size_t at = planted.find(c.find);
    // Stops the test when the shader text has changed so that nothing can be planted; the
    // unaltered source would match and fail the check below for a misleading reason. Only the
    // first occurrence is replaced.
    ASSERT_NE(at, std::string::npos) << c.name << ": the case no longer applies";
    planted.replace(at, c.find.size(), c.replacement);
    EXPECT_FALSE(shaderBindingsMatch(planted, program.functions)) << c.name;
  }

  // Layout and comments do not matter.
  std::string relaid(programs[0].source);
  const std::string find = "[[texture(0)]]";
  // The newline after "here" ends the line comment; without it, the rest of that source line would
  // be dropped as part of the comment.
  relaid.replace(relaid.find(find), find.size(), "/* bound */ [[ texture ( 0 ) ]] // here\n");
  EXPECT_TRUE(shaderBindingsMatch(relaid, programs[0].functions));
}

}  // namespace
}  // namespace teskar::stand_in
