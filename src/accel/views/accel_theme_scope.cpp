/*
 * Hosts one child made by a builder and replaces it when the brightness changes. The constructor
 * builds the first child and then listens; rebuild() retires the old child and lays out the new
 * one. State held inside the old subtree goes with it, so whatever must survive belongs outside,
 * captured by the builder.
 */
#include "accel/views/accel_theme_scope.h"

#include "accel/navigation/accel_sidebar.h"

#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"

#include <QVBoxLayout>

namespace tessarin {

AccelThemeScope::AccelThemeScope(StateContainer& container, Builder build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)), brightness_(container.read(currentBrightnessProvider)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuild();
    container.listen(this, currentBrightnessProvider,
                     [this](const std::optional<Brightness>&, const Brightness& next) {
                         // A notice with the same value must not rebuild, as that would throw away
                         // the page's state.
                         if (next == brightness_) return;
                         brightness_ = next;
                         rebuild();
                     });
}

void AccelThemeScope::rebuild() {
    if (child_) {
        // The change may come from a click inside the old subtree: it goes
        // once that event is over.
        child_->hide();
        layout()->removeWidget(child_);
        child_->deleteLater();
    }
    // A missing builder or a null result leaves the scope empty, and the next rebuild() then has
    // nothing to retire.
    child_ = build_ ? build_() : nullptr;
    if (!child_) return;
    child_->setParent(this);
    layout()->addWidget(child_);
    child_->show();
}

QWidget* wrapHome(StateContainer& container, AccelThemeScope::Builder buildHome) {
    return new AccelThemeScope(container, std::move(buildHome));
}

QWidget* wrapSidebar(StateContainer& container, AccelController& controller, QWidget* pageArea) {
    return new AccelSidebarContainer(container, controller, pageArea);
}

}  // namespace tessarin
