enable_testing()
include(GoogleTest)

# velmora_add_gtest(<target> LABELS <label...> SOURCES <file...> [LIBS <lib...>] [ENV <VAR=value...>])
# One executable per test folder; every TEST() becomes its own ctest entry carrying the labels.
function(velmora_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock velmora_warnings)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(VELMORA_FUZZ)
    return()  # the fuzz tree builds and runs fuzz targets only
  endif()
  set(props LABELS "${ARG_LABELS}")
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
