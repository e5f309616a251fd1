# Shows that an error in a shader file fails the build: the stand-in's
# shader programs (shader_programs.cpp) are compiled with one shader file
# carrying a deliberate error (case 1 and up), which must fail; case 0
# compiles them as they are, which must succeed, so the failures come from
# the errors. The edited file shadows the real one through an include folder
# searched first. One case a run, so that the compiles run side by side.
#
#   cmake -DCOMPILER=<c++> -DSTD_FLAG=<its C++23 option> -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DCASE=<n> -P shader_error_check.cmake
foreach(var COMPILER STD_FLAG SOURCE_DIR WORK_DIR CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "shader_error_check: pass -D${var}=...")
  endif()
endforeach()

set(programs "${SOURCE_DIR}/teskar/host/macos/stand_in/shader_programs.cpp")
set(resources "teskar/resources")

# Case: name | shader file | text to find | its replacement (no semicolons:
# they would split the list).
set(cases
  "missing comma|canvas_shader.metal|float2(0.0, 1.0), float2(1.0, 1.0)|float2(0.0, 1.0) float2(1.0, 1.0)"
  "undeclared member|composite_shader.metal|u.textured == 0u|u.texturd == 0u"
  "vector of the wrong width|canvas_shader.metal|out.uv = teskar_canvas_uvs[vid]|out.uv = out.position"
  "float arithmetic in double|composite_shader.metal|u.viewport.x * 2.0f|u.viewport.x * 2.0"
  "unknown function|composite_shader.metal|clamp(texel|clamp_to(texel"
)

# Compiles the programs with `shadow` searched first; sets ok to whether it
# compiled and output to what the compiler said.
function(compile_programs shadow)
  execute_process(
    COMMAND ${COMPILER} ${STD_FLAG} -fsyntax-only -Wall -Wextra -ffp-contract=off
            -I${shadow} -I${SOURCE_DIR} -I${SOURCE_DIR}/teskar/host/macos/stand_in/shading_include ${programs}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(code EQUAL 0)
    set(ok TRUE PARENT_SCOPE)
  else()
    set(ok FALSE PARENT_SCOPE)
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(shadow "${WORK_DIR}/case${CASE}")
file(REMOVE_RECURSE "${shadow}")
file(MAKE_DIRECTORY "${shadow}")
if(CASE EQUAL 0)
  compile_programs("${shadow}")
  file(REMOVE_RECURSE "${shadow}")
  if(NOT ok)
    message(FATAL_ERROR "the shader files as they are do not compile:\n${output}")
  endif()
  return()
endif()

list(LENGTH cases count)
if(CASE GREATER count)
  message(FATAL_ERROR "shader_error_check: no case ${CASE} (there are ${count})")
endif()
math(EXPR index "${CASE} - 1")
list(GET cases ${index} case)
string(REPLACE "|" ";" fields "${case}")
list(GET fields 0 name)
list(GET fields 1 file)
list(GET fields 2 find)
list(GET fields 3 replacement)
file(READ "${SOURCE_DIR}/${resources}/${file}" text)
string(FIND "${text}" "${find}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${name}: '${find}' is not in ${file}; the case no longer applies")
endif()
string(REPLACE "${find}" "${replacement}" text "${text}")
file(WRITE "${shadow}/${resources}/${file}" "${text}")
compile_programs("${shadow}")
file(REMOVE_RECURSE "${shadow}")
if(ok)
  message(FATAL_ERROR "${name}: ${file} with the error still compiled")
endif()
message("${name}: refused as it should be")
