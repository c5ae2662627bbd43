/*
 * Shows a list of options as radio rows in a dialog and delivers the choice through a future. The
 * constructor builds the rows, and every way of choosing ends in closeWith(). showOptionsDialog()
 * wraps the dialog in a route on the root navigator, whose completer then fills the future.
 */
#include "pages/options_dialog.h"

#include "pages/list_item.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {

OptionsDialog::OptionsDialog(QString title, std::vector<QVariant> options, std::optional<QVariant> value,
                             std::function<QString(const QVariant&)> textBuilder, QWidget* parent)
    : CommonDialog(std::move(title), contentPadding, parent) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each row's callback captures its option by value, because the vector is gone once the
    // constructor returns.
    for (const QVariant& option : options) {
        ListItemOptions row;
        row.padding = QMarginsF(12, 0, 16, 0);
        row.horizontalTitleGap = 8;
        row.minVerticalPadding = 12;
        row.titleAlignment = ListTileTitleAlignment::center;
        row.delegate = RadioDelegate{option, [this, option] { closeWith(option); }};
        auto* item = new ListItem(textBuilder ? textBuilder(option) : option.toString(), std::move(row));
        column->addWidget(item);
        rows_.push_back(item);
        // With duplicate options the first match becomes the current row.
        if (value && *value == option && !current_) current_ = item;
    }
    RadioGroup::place(content, RadioGroupValue{value, [this](std::optional<QVariant> v) { closeWith(std::move(v)); }});
    setContent(content);
}

void OptionsDialog::showEvent(QShowEvent* event) {
    CommonDialog::showEvent(event);
    // Scrolls on the first show only, so a later show keeps the user's own position.
    if (!current_ || scrolled_) return;
    scrolled_ = true;
    // Once the rows have their places.
    QPointer<OptionsDialog> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            // The call is queued on the application, so the dialog may be gone by the time it
            // runs.
            if (!self || !self->current_) return;
            self->scrollArea()->ensureWidgetVisible(self->current_, 0, 0);
        },
        Qt::QueuedConnection);
}

QFuture<std::optional<QVariant>> showOptionsDialog(QWidget* context, QString title, std::vector<QVariant> options,
                                                   std::optional<QVariant> value,
                                                   std::function<QString(const QVariant&)> textBuilder, bool filter) {
    auto* dialog = new OptionsDialog(std::move(title), std::move(options), std::move(value), std::move(textBuilder));
    auto* root = Navigator::rootOf(context);
    // Without a navigator the caller gets a finished future with no value, the same result as
    // closing without a choice.
    if (!root) {
        delete dialog;
        return QtFuture::makeReadyFuture(std::optional<QVariant>());
    }
    // Shared because QPromise can only be moved, while a std::function needs a copyable callable.
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    promise->start();
    auto route = std::make_unique<DialogRoute>(dialog, filter);
    route->setCompleter([promise](std::optional<QVariant> v) {
        promise->addResult(v);
        promise->finish();
    });
    root->pushRoute(std::move(route));
    return promise->future();
}

}  // namespace tessarin
