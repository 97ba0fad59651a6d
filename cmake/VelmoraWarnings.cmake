add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string copies inlined at -O2 as out-of-bounds (GCC bug 105329 and relatives).
  # Its coroutine frames also trip -Wmismatched-new-delete at -O2 (GCC bug 109224).
  target_compile_options(velmora_warnings INTERFACE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict
                                                    -Wno-mismatched-new-delete)
endif()
if(VELMORA_WERROR)
  target_compile_options(velmora_warnings INTERFACE -Werror)
endif()
