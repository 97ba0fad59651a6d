# The fuzz tree: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer. The libraries get the
# coverage instrumentation and the sanitizers; only the fuzz executables link libFuzzer's driver.
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  set(VELMORA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(-fsanitize=fuzzer-no-link ${VELMORA_SANITIZERS})
  add_link_options(${VELMORA_SANITIZERS})
  # Clang 16 in C++20 mode finds Beast 1.81's constrained async_teardown of ssl_stream ambiguous (a clang
  # regression, boostorg/beast#2648); Asio's completion tokens without concepts compile the same code.
  add_compile_definitions(BOOST_ASIO_DISABLE_CONCEPTS)
endif()
