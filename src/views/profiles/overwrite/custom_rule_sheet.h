#pragma once

// What the custom rule editor and its pickers share: the sheet's insets and
// scroll area, the part of the window a bottom sheet gives a page, and how a
// rule's values read.

#include "enum/enums.h"
#include "widgets/scroll.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

struct CustomRuleSheetStyle {
    static constexpr int inset = 16;
    static constexpr int bottom = 20;
};

// An optional value as it reads in a row; none reads as empty.
inline QString customRuleText(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(std::string()));
}

inline QString customRuleKindName(RuleAction action) {
    const std::string_view name = enumName(action);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The part `share` of the window's height, the most a bottom sheet gives a page.
inline int customRuleSheetHeight(const QWidget* widget, double share) {
    const QWidget* top = widget->window();
    return int(std::round((top ? top->height() : 0) * share));
}

// A borderless vertical scroll area that shows the sheet's surface through it.
inline QScrollArea* customRuleScrollArea() {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    ScrollBehavior::apply(area, Qt::Vertical);
    return area;
}

}  // namespace tessarin
