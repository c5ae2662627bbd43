#pragma once

#include "pages/home_state_port.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace tessarin {

// Holds one back block from the frame after it appears to the frame after
// it goes; shows its child unchanged.
class SystemBackBlock final : public QWidget {
    Q_OBJECT
public:
    explicit SystemBackBlock(QWidget* child, QWidget* parent = nullptr, HomeStatePort* port = nullptr,
                             FrameClock* clock = nullptr);
    ~SystemBackBlock() override;

private:
    HomeStatePort* port_;
    FrameClock* clock_;
    std::shared_ptr<bool> blocked_;
};

// The one way views open a full page: a sliding page over the whole window
// on the narrow layout, a fading page inside the current page's area on the
// wide ones. The future holds the value the page pops with.
struct BaseNavigator {
    [[nodiscard]] static std::unique_ptr<Route> routeFor(QWidget* page, bool mobile);
    template <typename T>
    static QFuture<std::optional<T>> push(QWidget* context, QWidget* page) {
        auto* port = homeStatePort();
        auto* navigator = Navigator::of(context);
        if (!navigator) return QtFuture::makeReadyFuture(std::optional<T>());
        return navigator->push<T>(routeFor(page, port && port->isMobileView()));
    }
    // The same page and pending result in the kind of route a push would
    // make now; dialogs and other modals stay as they are.
    [[nodiscard]] static std::unique_ptr<Route> reshape(std::unique_ptr<Route> route, bool mobile);
};

// A dialog on the root navigator; none when dismissed.
template <typename T>
QFuture<std::optional<T>> showCommonDialog(QWidget* context, QWidget* dialog, bool filter = true) {
    auto* root = Navigator::rootOf(context);
    if (!root) return QtFuture::makeReadyFuture(std::optional<T>());
    return root->push<T>(std::make_unique<DialogRoute>(dialog, filter));
}

}  // namespace tessarin
