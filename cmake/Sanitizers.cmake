# TESSARIN_SANITIZE: every target defined after this point (our areas, the
# stand-ins, the tests) is built with ASan and UBSan at -O1, and any
# undefined behaviour aborts instead of printing and going on. Line tables
# (-g1) are all a sanitizer report needs for its stack traces.
# TESSARIN_FUZZ alone: the same, plus libFuzzer's coverage hooks on every
# target (clang only); the fuzz targets link the fuzzer's own main.
# Both: the sanitizer tree also builds the fuzz targets. Only the libraries
# they link (TESSARIN_FUZZ_COVERED) get the coverage hooks, and the tests link
# those same objects, so the decoders are compiled once for both.
if(TESSARIN_SANITIZE OR TESSARIN_FUZZ)
  set(TESSARIN_SANITIZER_FLAGS
    -O1 -g1 -fno-omit-frame-pointer
    -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's check of calls through mistyped function pointers, which GCC
    # lacks: clang 14 cannot emit coroutine frames with it.
    list(APPEND TESSARIN_SANITIZER_FLAGS -fno-sanitize=function)
    # The fake stacks that find a use after return stay off at run time
    # unless ASAN_OPTIONS asks; compiling them in cost a seventh of the
    # tree's compile time.
    list(APPEND TESSARIN_SANITIZER_FLAGS -fsanitize-address-use-after-return=never)
  endif()
  if(TESSARIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "TESSARIN_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    if(TESSARIN_SANITIZE)
      set(TESSARIN_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
    else()
      list(APPEND TESSARIN_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
    endif()
  endif()
  set(CMAKE_C_FLAGS_DEBUG "")
  set(CMAKE_CXX_FLAGS_DEBUG "")
  add_compile_options(${TESSARIN_SANITIZER_FLAGS})
  # The test units themselves are compiled unoptimised: they are most of the
  # build and little of the run, which the code under test (still -O1) is.
  # So are the libraries that draw: their run is mostly Qt's own painting and
  # layout, optimised either way, and -O0 compiles a view's units in about
  # three-fifths of the time.
  if(TESSARIN_SANITIZE)
    set(TESSARIN_TEST_COMPILE_OPTIONS -O0)
    set(TESSARIN_UI_COMPILE_OPTIONS -O0)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()
