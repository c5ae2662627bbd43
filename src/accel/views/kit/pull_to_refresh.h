#pragma once

// A vertical scroll area whose content asks for a refresh when the user
// pulls past its top: an upward wheel turn while it stands at the top, or a
// downward drag started at the top and carried past the threshold. Each
// gesture asks at most once; a gesture that began below the top never asks.
//
//   auto* area = new PullToRefreshArea(ports.scheduler);
//   area->setWidget(column);
//   connect(area, &PullToRefreshArea::refreshRequested, this, [this] { reload(); });
//   area->setRefreshing(true);  // a spinner at the top while the reload runs

#include <QScrollArea>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessarin {

class AuthSpinner;
class Scheduler;

class PullToRefreshArea final : public QScrollArea {
    Q_OBJECT
public:
    // Wheel events closer together than this belong to one gesture.
    static constexpr std::chrono::milliseconds kGestureGap{300};
    // How far a drag from the top must go down before it asks.
    static constexpr int kDragThreshold = 64;
    static constexpr int kSpinnerSize = 24;
    static constexpr int kSpinnerTop = 12;

    explicit PullToRefreshArea(Scheduler& scheduler, QWidget* parent = nullptr);
    ~PullToRefreshArea() override;

    void setRefreshing(bool refreshing);
    [[nodiscard]] bool isRefreshing() const { return refreshing_; }

signals:
    void refreshRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] bool atTop() const;
    void endWheelGesture();

    Scheduler& scheduler_;
    std::uint64_t gestureTimer_ = 0;
    bool wheelGesture_ = false;
    bool wheelMayAsk_ = false;
    std::optional<double> pressY_;
    bool dragMayAsk_ = false;
    bool refreshing_ = false;
    AuthSpinner* spinner_;
};

}  // namespace tessarin
