# GCC 12, optimising, warns inside the standard library's string code,
# char_traits.h, wherever a string is built from a literal and another
# string (`"[" + text`, `s += (a ? "," : "") + t`, replace or insert):
# - -Wstringop-overflow: "bound between 2^63 and 2^64 exceeds maximum object
#   size";
# - -Warray-bounds: "forming offset [32, N] out of the bounds [0, 32]" of a
#   string still in its inline buffer; with it off, the same copy is
#   reported as -Wstringop-overread, "reading N bytes from a region of size
#   16";
# - -Wrestrict: copies of 2^63 bytes that "may overlap".
# No string can have those lengths: after inlining, GCC's range analysis
# loses the length the string checked a few lines before. These are known
# false positives of that compiler; the code is right.
#
# So the four are off for every file GCC 12 optimises, whoever writes it
# (the framework, its tests, an application built against it): in every
# build type but Debug, and in Debug for the files compiled optimised
# there (pixel_loops.cmake adds them with its -O2). GCC 12 does not raise
# them unoptimised, and Debug builds (the sanitizer builds too) keep them
# on, as do other compilers and other versions of GCC. The file
# gcc_string_warnings_check.cpp shows that the rule reaches every file.
#
# Included by teskar_flags.cmake, before any target is made.
set(TESKAR_GCC12_STRING_WARNINGS_OFF "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(TESKAR_GCC12_STRING_WARNINGS_OFF -Wno-stringop-overflow -Wno-array-bounds -Wno-stringop-overread -Wno-restrict)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${TESKAR_GCC12_STRING_WARNINGS_OFF}>")
endif()
