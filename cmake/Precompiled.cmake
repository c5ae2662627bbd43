# tessarin_precompile(target [UI] [TEST] [JSON])
# Precompiles the standard library and Qt headers that nearly every unit of
# the target includes, so each unit parses them once per target instead of
# once per unit. UI adds QtGui and QtWidgets (only for targets that link
# them), TEST adds GoogleTest and GoogleMock, JSON nlohmann-json. TESSARIN_PCH=OFF turns it off,
# to check that every file still includes what it uses.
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

function(tessarin_precompile target)
  if(NOT TESSARIN_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "UI;TEST;JSON" "" "" ${ARGN})
  set(headers ${TESSARIN_PCH_CORE})
  if(ARG_UI)
    list(APPEND headers ${TESSARIN_PCH_UI})
  endif()
  if(ARG_TEST)
    list(APPEND headers ${TESSARIN_PCH_TEST})
  endif()
  if(ARG_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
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
