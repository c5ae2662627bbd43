#pragma once

#include "models/view_items.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

#include <QColor>
#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace tessarin {

class CommonIconButton;

using SheetBuilder = std::function<QWidget*(QWidget* context)>;

struct SheetProps {
    std::optional<int> maxWidth;  // none: 360; side sheet only
    bool isScrollControlled = false;
    std::optional<QColor> backgroundColor;
};

struct ExtendProps {
    std::optional<int> maxWidth;  // none: 360
    bool blur = true;
    bool forceFull = false;
};

// The presentation showSheet picks now: a bottom sheet on the narrow layout,
// a side sheet otherwise.
[[nodiscard]] SheetType showSheetType();
// A bottom sheet on the narrow layout, a side sheet otherwise; the content
// is built from `context` and learns its presentation from a SheetProvider.
QFuture<std::optional<QVariant>> showSheet(QWidget* context, const SheetBuilder& builder, SheetProps props = {});
// A full page on the narrow layout or when forced, a side sheet otherwise
// (built from the sheet's own context then).
QFuture<std::optional<QVariant>> showExtend(QWidget* context, const SheetBuilder& builder, ExtendProps props = {});

// The frame sheet content puts around itself: a top bar and dismiss button
// that match the presentation, and in a bottom sheet the handle and, when
// asked, a header floating over the scrolling content.
class AdaptiveSheetScaffold final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        bool floatingHeader = false;
        std::vector<IconButtonData> actions;
        std::function<void()> backAction;
    };
    static constexpr int bottomSheetBarHeight = 48;
    static constexpr int barHeight = 56;
    static constexpr QSize handleSize{28, 4};
    static constexpr int handleTop = 6;
    static constexpr int scrolledThreshold = 6;
    static constexpr int translucentAlpha = 153;
    static constexpr double headerBlurSigma = 12;

    AdaptiveSheetScaffold(QWidget* body, Options options, QWidget* parent = nullptr);

    [[nodiscard]] SheetType presentation() const { return type_; }
    // The dismiss button, if any, and whether it leads the bar.
    [[nodiscard]] CommonIconButton* dismissButton() const { return dismiss_; }
    [[nodiscard]] bool dismissLeads() const { return dismissLeads_; }
    [[nodiscard]] QWidget* bar() const { return bar_; }
    [[nodiscard]] QWidget* header() const { return header_; }
    [[nodiscard]] bool isScrolled() const { return scrolled_; }
    // The header's background as it is painted now.
    [[nodiscard]] QColor headerColor() const;
    [[nodiscard]] QColor sheetColor() const;
    void setBackAction(std::function<void()> backAction);
    // Builds for the presentation found around the scaffold now.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setScrolled(bool scrolled);
    void watchScrolling();
    void placeHeader();

    QWidget* body_;
    Options options_;
    SheetType type_ = SheetType::page;
    bool built_ = false;
    bool scrolled_ = false;
    bool dismissLeads_ = false;
    CommonIconButton* dismiss_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* frame_ = nullptr;
};

}  // namespace tessarin
