# tessarin_precompile(target [UI] [TEST] [JSON] [COVERED])
# Precompiles the standard library and Qt headers that nearly every unit of
# the target includes, so each unit parses them once instead of once per unit.
# UI adds QtGui and QtWidgets (only for targets that link them), TEST adds
# GoogleTest and GoogleMock, JSON nlohmann-json; COVERED marks a target
# compiled with the fuzzers' coverage hooks (clang refuses a header built
# without them). TESSARIN_PCH=OFF turns it
# off, to check that every file still includes what it uses.
#
# Targets of one kind share one precompiled header, built once by a small
# holder target: with GCC a header is some 200 MB, and one per target filled a
# CI machine's disk; with clang, building one per target cost more CPU than
# it saved. Both accept a shared header while no macro it was built with is
# defined differently or missing: the holder links only the Qt modules of its
# kind, and the per-target QT_*_LIB and test-folder macros are extra ones.
option(TESSARIN_PCH "Precompile the common headers of each target" ON)

set(TESSARIN_PCH_CORE
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <set>
  <stdexcept> <string> <unordered_map> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo>
  <QFuture> <QHash> <QList> <QObject> <QPointer> <QPromise> <QString>
  <QStringList> <QTimer> <QUrl> <QVariant>)
set(TESSARIN_PCH_UI
  <QApplication> <QColor> <QEvent> <QFont> <QFontMetrics> <QHBoxLayout>
  <QLabel> <QMouseEvent> <QPaintEvent> <QPainter> <QPainterPath>
  <QScrollArea> <QScrollBar> <QVBoxLayout> <QWidget>)
set(TESSARIN_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)
set(TESSARIN_PCH_HOLDER_SOURCE ${CMAKE_CURRENT_LIST_DIR}/pch_holder.cpp)

function(tessarin_precompile target)
  if(NOT TESSARIN_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "UI;TEST;JSON;COVERED" "" "" ${ARGN})
  set(headers ${TESSARIN_PCH_CORE})
  set(kind core)
  set(libs Qt6::Core)
  if(ARG_UI)
    list(APPEND headers ${TESSARIN_PCH_UI})
    string(APPEND kind _ui)
    list(APPEND libs Qt6::Widgets)
  endif()
  if(ARG_TEST)
    list(APPEND headers ${TESSARIN_PCH_TEST})
    string(APPEND kind _test)
    list(APPEND libs GTest::gtest GTest::gmock)
  endif()
  if(ARG_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
    string(APPEND kind _json)
    list(APPEND libs nlohmann_json::nlohmann_json)
  endif()
  if(ARG_COVERED)
    string(APPEND kind _covered)
  endif()
  set(holder tessarin_pch_${kind})
  # A precompiled header is used only at the optimisation level it was built at.
  set(options)
  if(ARG_TEST)
    set(options ${TESSARIN_TEST_COMPILE_OPTIONS})
  elseif(ARG_UI)
    set(options ${TESSARIN_UI_COMPILE_OPTIONS})
    target_compile_options(${target} PRIVATE ${options})
  endif()
  if(NOT TARGET ${holder})
    add_library(${holder} STATIC ${TESSARIN_PCH_HOLDER_SOURCE})
    set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
    target_link_libraries(${holder} PRIVATE ${libs} tessarin_warnings)
    target_compile_options(${holder} PRIVATE ${options})
    if(ARG_COVERED)
      target_compile_options(${holder} PRIVATE ${TESSARIN_COVERAGE_FLAGS})
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# True when a DEPENDS list brings QtWidgets in, directly or through one of our
# widget areas.
function(tessarin_links_widgets out)
  set(result FALSE)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^(Qt6::Widgets|tessarin_(widgets|pages|views|features|accel_views|app|test_main_gui))$")
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
