include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)
set(TESSARIN_ADD_TEST_SUITES ${CMAKE_CURRENT_LIST_DIR}/AddTestSuites.cmake)

# tessarin_fuzz_coverage(target out)
# In a sanitizer tree that also builds the fuzz targets, gives a library they
# link the coverage hooks; out is TRUE when it did.
function(tessarin_fuzz_coverage target out)
  set(${out} FALSE PARENT_SCOPE)
  if(TESSARIN_COVERAGE_FLAGS AND target IN_LIST TESSARIN_FUZZ_COVERED)
    target_compile_options(${target} PRIVATE ${TESSARIN_COVERAGE_FLAGS})
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# tessarin_area(NAME area SOURCES ... DEPENDS ...)
# Builds src/<area> as the static library tessarin_<area>. Sources are the
# .cpp files of the folder (recursively) unless SOURCES is given; headers are
# listed too so that AUTOMOC always sees every Q_OBJECT class.
function(tessarin_area)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  set(ARG_COMPILED ${ARG_SOURCES})
  list(FILTER ARG_COMPILED INCLUDE REGEX "\\.(cpp|qrc)$")
  if(ARG_COMPILED)
    add_library(tessarin_${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(tessarin_${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tessarin_${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE tessarin_warnings)
    tessarin_fuzz_coverage(tessarin_${ARG_NAME} covered)
    set(kind)
    if(covered)
      set(kind COVERED)
    endif()
    tessarin_links_widgets(ui ${ARG_DEPENDS})
    if(ui)
      tessarin_precompile(tessarin_${ARG_NAME} UI ${kind})
    else()
      tessarin_precompile(tessarin_${ARG_NAME} ${kind})
    endif()
  else()
    # A header-only area so far.
    add_library(tessarin_${ARG_NAME} INTERFACE)
    target_include_directories(tessarin_${ARG_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tessarin_${ARG_NAME} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# tessarin_test(NAME area [GUI] SOURCES ... DEPENDS ...)
# One GoogleTest binary per area, labelled with the area. GUI tests get a
# QApplication (offscreen), the others a QCoreApplication.
function(tessarin_test)
  cmake_parse_arguments(ARG "GUI" "NAME" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(target tests_${ARG_NAME})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_GUI)
    set(main tessarin_test_main_gui)
  else()
    set(main tessarin_test_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} ${main} tessarin_test_support
    GTest::gtest GTest::gmock tessarin_warnings)
  target_compile_options(${target} PRIVATE ${TESSARIN_TEST_COMPILE_OPTIONS})
  tessarin_links_widgets(ui ${ARG_DEPENDS})
  # Suites that draw carry the label "ui" beside their area's and build under
  # tessarin_ui_tests; the rest build under tessarin_other_tests. CI builds
  # and runs both under the sanitizers, the journeys alone on the release tree.
  set(labels ${ARG_NAME})
  if(ARG_GUI OR ui)
    tessarin_precompile(${target} UI TEST)
    list(APPEND labels ui)
    set(group tessarin_ui_tests)
  else()
    tessarin_precompile(${target} TEST)
    set(group tessarin_other_tests)
  endif()
  if(NOT TARGET ${group})
    add_custom_target(${group})
  endif()
  add_dependencies(${group} ${target})
  string(REPLACE ";" "$<SEMICOLON>" test_labels "${labels}")
  # One CTest test per suite, found by listing the binary once it is linked.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D CTEST_FILE=${suites}
      -D TEST_PREFIX=${ARG_NAME}: "-D TEST_LABEL=${test_labels}"
      "-D TEST_ENVIRONMENT=QT_QPA_PLATFORM=offscreen$<SEMICOLON>TESSARIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      -P ${TESSARIN_ADD_TEST_SUITES}
    BYPRODUCTS ${suites}
    VERBATIM)
  # Until the binary is built, CTest shows one failing placeholder for it.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # It carries the area's label, so a run that leaves a label out (or picks
  # one) treats it like the suites it stands for.
  file(WRITE ${include} "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "  set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
