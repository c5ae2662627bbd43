#pragma once

#include "common/color_scheme.h"
#include "enum/enums.h"

#include <QColor>

#include <optional>

namespace tessarin {

struct LogLevelExt {
    // The colour a log line's level is shown in; none for info, which keeps
    // the default text colour. A role the scheme leaves unset (an invalid
    // colour) falls back to its neighbour.
    [[nodiscard]] static std::optional<QColor> color(LogLevel level, const ColorScheme& scheme);
};

}  // namespace tessarin
