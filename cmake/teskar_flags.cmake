# The language level and the compile and link options every object of the
# framework, and of an application built against it, is compiled with.
# TESKAR_SANITIZE: OFF, ON (address and undefined) or thread.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
include("${CMAKE_CURRENT_LIST_DIR}/gcc_string_warnings.cmake")
if(TESKAR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TESKAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
