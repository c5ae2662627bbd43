#pragma once

#include "common/format.h"

#include <QMarginsF>

#include <algorithm>

namespace tessarin {

// The height of the window's own header bar.
inline constexpr double kHeaderHeight = 40;

// The blur behind frosted surfaces.
struct BlurSpec {
    double sigmaX;
    double sigmaY;
    bool clampEdges;
};
inline constexpr BlurSpec kCommonFilterSpec{5, 5, true};

inline QMarginsF baseInfoEdgeInsets() {
    const double m = NumExt::mAp(16);
    return QMarginsF(m, m, m, m);
}

inline QMarginsF listHeaderPadding() {
    return QMarginsF(NumExt::mAp(16), NumExt::mAp(24), NumExt::mAp(8), NumExt::mAp(8));
}

// The height of a dashboard tile spanning `rows` grid rows.
inline double getWidgetHeight(double rows) {
    return std::max(0.0, rows * NumExt::ap(80) + (rows - 1) * NumExt::mAp(14));
}

}  // namespace tessarin
