# QuickJS sources are fetched by scripts/fetch-quickjs.sh into third_party/.
set(QUICKJS_DIR ${CMAKE_SOURCE_DIR}/third_party/quickjs)
if(NOT EXISTS ${QUICKJS_DIR}/quickjs.c)
  message(FATAL_ERROR "QuickJS sources missing: run scripts/setup.sh first")
endif()
# The engine is built without sanitizers in every tree, so one tree can use
# the library another one built (scripts/test.sh: the sanitizer tree links the
# release tree's) instead of compiling it again.
set(TESSARIN_QUICKJS_LIBRARY "" CACHE FILEPATH
  "A QuickJS static library built by another tree of this checkout (empty: build it here)")
if(TESSARIN_QUICKJS_LIBRARY)
  add_library(quickjs STATIC IMPORTED GLOBAL)
  set_target_properties(quickjs PROPERTIES IMPORTED_LOCATION ${TESSARIN_QUICKJS_LIBRARY})
  target_include_directories(quickjs SYSTEM INTERFACE ${QUICKJS_DIR})
  target_link_libraries(quickjs INTERFACE m Threads::Threads ${CMAKE_DL_LIBS})
  return()
endif()
file(READ ${QUICKJS_DIR}/VERSION QUICKJS_VERSION)
string(STRIP "${QUICKJS_VERSION}" QUICKJS_VERSION)
add_library(quickjs STATIC
  ${QUICKJS_DIR}/quickjs.c
  ${QUICKJS_DIR}/libregexp.c
  ${QUICKJS_DIR}/libunicode.c
  ${QUICKJS_DIR}/cutils.c
  ${QUICKJS_DIR}/libbf.c)
target_compile_definitions(quickjs PRIVATE
  _GNU_SOURCE CONFIG_VERSION="${QUICKJS_VERSION}" CONFIG_BIGNUM)
target_compile_options(quickjs PRIVATE -w)
target_include_directories(quickjs SYSTEM PUBLIC ${QUICKJS_DIR})
target_link_libraries(quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
