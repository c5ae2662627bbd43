#include "accel/views/shell/accel_theme_scope.h"

#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"

#include <QVBoxLayout>

namespace tessarin {

AccelThemeScope::AccelThemeScope(StateContainer& container, Builder build, QWidget* parent)
    : QWidget(parent), brightness_(container.read(currentBrightnessProvider)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    child_ = build ? build() : nullptr;
    if (child_) {
        child_->setParent(this);
        layout->addWidget(child_);
    }
    // Building the subtree again would close its navigators' pages and
    // drop their state: the widgets follow the theme host instead.
    container.listen(this, currentBrightnessProvider,
                     [this](const std::optional<Brightness>&, const Brightness& next) { brightness_ = next; });
}

QWidget* wrapHome(StateContainer& container, AccelThemeScope::Builder buildHome) {
    return new AccelThemeScope(container, std::move(buildHome));
}

}  // namespace tessarin
