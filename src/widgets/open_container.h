#pragma once

#include "common/animation_controller.h"
#include "common/curves.h"
#include "widgets/navigator.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGraphicsEffect;

namespace tessarin {

// Timed segments of values over an animation's 0..1: each segment tweens
// from `begin` to `end` over its share of the weights. The flipped form
// keeps the segments in order and gives them the weights in reverse order,
// so a run back from 1 to 0 meets the segments' timing mirrored.
template <typename V>
class FlippableTweenSequence {
public:
    struct Segment {
        V begin;
        V end;
        double weight;
    };
    using Lerp = V (*)(const V&, const V&, double);

    FlippableTweenSequence(std::vector<Segment> segments, Lerp lerp) : segments_(std::move(segments)), lerp_(lerp) {}

    [[nodiscard]] V at(double t) const {
        double total = 0;
        for (const auto& s : segments_) total += s.weight;
        t = std::clamp(t, 0.0, 1.0);
        double start = 0;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const auto& s = segments_[i];
            const double end = start + s.weight / total;
            if (t <= end || i + 1 == segments_.size()) {
                const double local = end > start ? (t - start) / (end - start) : 1.0;
                return lerp_(s.begin, s.end, std::clamp(local, 0.0, 1.0));
            }
            start = end;
        }
        return segments_.back().end;
    }

    // Made once, on first use, and kept.
    [[nodiscard]] const FlippableTweenSequence& flipped() const {
        if (!flipped_) {
            std::vector<Segment> out = segments_;
            for (std::size_t i = 0; i < out.size(); ++i) out[i].weight = segments_[out.size() - 1 - i].weight;
            flipped_ = std::make_shared<FlippableTweenSequence>(std::move(out), lerp_);
        }
        return *flipped_;
    }

private:
    std::vector<Segment> segments_;
    Lerp lerp_;
    mutable std::shared_ptr<FlippableTweenSequence> flipped_;
};

// The sequences of the fade transition.
struct OpenContainerMotion {
    static constexpr std::chrono::milliseconds duration{300};
    static constexpr Curve curve = Curves::standard;
    [[nodiscard]] static FlippableTweenSequence<double> closedOpacity();
    [[nodiscard]] static FlippableTweenSequence<double> openOpacity();
    [[nodiscard]] static FlippableTweenSequence<QColor> colour(const QColor& closed, const QColor& open);
};

// The closed content's wrapper. Invisible, it keeps its place, size and
// state but is not painted and takes no pointer input or focus; with a
// placeholder size it stands as an empty box of that size.
class Hideable final : public QWidget {
    Q_OBJECT
public:
    explicit Hideable(QWidget* parent = nullptr);
    void setChild(QWidget* child);
    [[nodiscard]] QWidget* child() const { return child_; }

    [[nodiscard]] std::optional<QSize> placeholderSize() const { return placeholder_; }
    void setPlaceholderSize(std::optional<QSize> size);
    [[nodiscard]] bool isContentVisible() const { return visible_; }
    void setContentVisible(bool visible);
    // Whether the closed content paints now (visible and no placeholder).
    [[nodiscard]] bool paintsContent() const { return visible_ && !placeholder_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    void apply();
    QPointer<QWidget> child_;
    std::optional<QSize> placeholder_;
    bool visible_ = true;
    QGraphicsEffect* effect_;
    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> savedFocus_;
};

class OpenContainerRoute;

// A piece of content in a list that grows into a full page of the nearest
// navigator and shrinks back into its place when the page closes.
class OpenContainer final : public QWidget {
    Q_OBJECT
public:
    using CloseAction = std::function<void(std::optional<QVariant>)>;
    using ClosedBuilder = std::function<QWidget*(const std::function<void()>& open)>;
    using OpenBuilder = std::function<QWidget*(const CloseAction& close)>;
    using OnClosed = std::function<void(std::optional<QVariant>)>;

    OpenContainer(const ClosedBuilder& closedBuilder, OpenBuilder openBuilder, OnClosed onClosed = {},
                  QWidget* parent = nullptr);

    // Pushes the open page on the nearest navigator; nothing without one or
    // while a page of this container is open.
    void openContainer();
    // A tap anywhere on the closed content opens it (on by default).
    void setOpensOnTap(bool on) { opensOnTap_ = on; }

    [[nodiscard]] Hideable* hideable() const { return hideable_; }
    [[nodiscard]] QWidget* closedContent() const { return hideable_->child(); }
    [[nodiscard]] OpenContainerRoute* route() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Hideable* hideable_;
    OpenBuilder openBuilder_;
    OnClosed onClosed_;
    bool opensOnTap_ = true;
    QPointer<OpenContainerRoute> route_;
};

// The page route that runs the transition: the closed content's snapshot
// scaled into a rectangle that moves from the source's place to the whole
// navigator, the open page at full size clipped by it; the page beneath
// stays visible around the rectangle until the page is fully open.
class OpenContainerRoute final : public Route {
    Q_OBJECT
public:
    OpenContainerRoute(Hideable* source, QWidget* openPage, OpenContainer::OnClosed onClosed);
    ~OpenContainerRoute() override;

    [[nodiscard]] bool movesRouteBelow() const override { return false; }
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;
    void didPush() override;
    void didChangeStatus(AnimationStatus status) override;
    void didPop() override;

    [[nodiscard]] QRectF beginRect() const { return begin_; }
    [[nodiscard]] QRectF endRect() const { return end_; }
    // The moving rectangle, the surface colour and both opacities at an
    // animation value, as drawn now.
    struct Frame {
        QRectF rect;
        QColor colour;
        double closedOpacity = 1;
        double openOpacity = 0;
    };
    [[nodiscard]] Frame frameAt(double value) const;
    [[nodiscard]] bool wasInterrupted() const;
    [[nodiscard]] std::optional<AnimationStatus> status() const { return status_; }
    // Closes the page with the value through its navigator.
    void closeContainer(std::optional<QVariant> returnValue = std::nullopt);

private:
    void takeMeasurements(bool delayForSource);
    void measureSource();
    void toggleHideable(bool hide);
    void deliver();

    QPointer<Hideable> source_;
    OpenContainer::OnClosed onClosed_;
    QPixmap closedSnapshot_;
    QRectF begin_;
    QRectF end_;
    std::optional<AnimationStatus> previous_;
    std::optional<AnimationStatus> status_;
    std::optional<QVariant> result_;
    bool delivered_ = false;
    FrameClock::TickerId pendingMeasure_ = 0;
};

}  // namespace tessarin
