# One library per folder: every *.cpp of the folder (not its sub-folders) except
# *_test.cpp goes into the library; every *_test.cpp goes into one test binary.
#
#   teskar_module(<target> [DEPS libs...] [TEST_DEPS libs...])
#
# A folder with no sources yet gives an interface library, so its headers can
# be used before any code exists.
function(teskar_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS} Threads::Threads)
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main)
    # The framework's own build shares one precompiled test header.
    if(TARGET teskar_test_pch)
      target_precompile_headers(${name}_tests REUSE_FROM teskar_test_pch)
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TESKAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
