/*
 * Passes a tray state to the platform as icon, tooltip and menu, and turns the platform's
 * callbacks into commands. Each update keeps the state and items it drew, and a chosen index is
 * resolved against these.
 */
#include "pages/tray_manager.h"

#include "common/error_sink.h"
#include "common/print.h"
#include "l10n/l10n.h"

namespace tessarin {

TrayManager::TrayManager(TrayPlatform& platform, TrayActions actions, QObject* parent)
    : QObject(parent), platform_(platform), actions_(std::move(actions)) {
    // An empty reason means a tray exists. Otherwise no listener is set, and the destructor has
    // none to clear.
    const QString reason = platform_.unavailableReason();
    available_ = reason.isEmpty();
    if (!available_) {
        CommonPrint::log("tray unavailable: " + reason.toStdString(), LogLevel::warning);
        return;
    }
    platform_.setListener(this);
}

TrayManager::~TrayManager() {
    if (available_) platform_.setListener(nullptr);
}

// Failures arrive through the future instead of being thrown. Missing texts are caught before
// anything is drawn or stored.
QFuture<void> TrayManager::update(const TrayState& state) {
    if (!available_) return QtFuture::makeReadyFuture();
    const auto texts = AppLocalizations::current();
    if (!texts) {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(std::logic_error("the tray was drawn before the texts were loaded")));
    }
    try {
        state_ = state;
        platform_.setIcon(trayIconOf(state));
        platform_.setToolTip(QString::fromUtf8(kToolTip));
        items_ = trayMenu(state, *texts);
        std::vector<TrayEntry> entries;
        entries.reserve(items_.size());
        // Entries keep the order of `items_`, because the platform reports a choice by index
        // alone.
        for (const auto& item : items_) entries.push_back({item.kind, item.label, item.checked});
        platform_.setMenu(entries);
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> TrayManager::destroy() {
    if (available_) platform_.destroy();
    return QtFuture::makeReadyFuture();
}

void TrayManager::onTrayIconClicked() {
    if (actions_.show) guarded("TrayManager.show", actions_.show);
}

// An index outside the last menu is ignored; the command gets the state that menu was drawn from.
void TrayManager::onTrayItemChosen(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    guarded("TrayManager.item", [&] { runTrayCommand(items_[index].command, state_, actions_); });
}

}  // namespace tessarin
