/*
 * Routes back requests of a wrapped page to a handler, and closes either a sheet's inner page or
 * the nearest navigator's route.
 */
#include "widgets/pop_scope.h"

#include "widgets/navigator.h"
#include "widgets/scopes.h"

#include <QVBoxLayout>

namespace tessarin {

CommonPopScope::CommonPopScope(QWidget* child, Handler onPop, QWidget* parent)
    : QWidget(parent), child_(child), onPop_(std::move(onPop)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) layout->addWidget(child_);
}

std::function<QFuture<bool>()> CommonPopScope::guard() {
    // Without a handler the answer is an already finished false. The lambda holds a bare this, so
    // it must not be called after the scope is gone.
    return [this] { return onPop_ ? onPop_(this) : QtFuture::makeReadyFuture(false); };
}

void safeNestedPop(QWidget* context, std::optional<QVariant> result) {
    if (auto sheet = SheetProvider::of(context); sheet && sheet->nestedPop) {
        sheet->nestedPop(std::move(result));
        return;
    }
    if (auto* navigator = Navigator::of(context)) navigator->pop(std::move(result));
}

}  // namespace tessarin
