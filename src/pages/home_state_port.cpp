/*
 * Keeps the process-wide port pointer, sorts widths into the narrow and the wide layouts, and
 * holds the shell's state in memory. Each setter stores the new value before it signals, so a slot
 * that reads the port back sees the change.
 */
#include "pages/home_state_port.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessarin {
namespace {
HomeStatePort* gPort = nullptr;
}  // namespace

HomeStatePort* homeStatePort() {
    return gPort;
}

void setHomeStatePort(HomeStatePort* port) {
    gPort = port;
}

bool isMobileWidth(double width) {
    return !std::isnan(width) && width <= 600;
}

bool HomeStatePort::isMobileView() const {
    return isMobileWidth(viewWidth());
}

std::vector<NavigationItem> currentNavigationItems(const std::vector<NavigationItem>& items, double width) {
    const NavigationItemMode mode = isMobileWidth(width) ? NavigationItemMode::mobile : NavigationItemMode::desktop;
    std::vector<NavigationItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out), [mode](const NavigationItem& item) {
        return std::find(item.modes.begin(), item.modes.end(), mode) != item.modes.end();
    });
    return out;
}

LocalHomeState::LocalHomeState(std::vector<NavigationItem> items, QObject* parent)
    : HomeStatePort(parent), items_(std::move(items)), width_(std::numeric_limits<double>::quiet_NaN()) {}

void LocalHomeState::setCurrentPageLabel(PageLabel label) {
    if (label == label_) return;
    label_ = label;
    emit currentPageLabelChanged();
}

void LocalHomeState::setNavigationItems(std::vector<NavigationItem> items) {
    items_ = std::move(items);
    emit navigationItemsChanged();
}

void LocalHomeState::setViewWidth(double width) {
    // NaN equals nothing, not even itself, so the first real width gets past this test and is
    // signalled.
    if (width == width_) return;
    width_ = width;
    emit viewWidthChanged();
}

QFuture<void> LocalHomeState::handleBackOrExit() {
    // While blocked the caller still gets a finished future, so a wait on it ends at once with
    // nothing recorded.
    if (isBackBlocked()) return QtFuture::makeReadyFuture();
    if (minimizeOnExit) {
        actions.emplace_back("save");
        actions.emplace_back("hide");
        // The steps are recorded before the callback runs, so the callback can already read them.
        if (onHide) onHide();
    } else {
        actions.emplace_back("quit");
        if (onQuit) onQuit();
    }
    return QtFuture::makeReadyFuture();
}

}  // namespace tessarin
