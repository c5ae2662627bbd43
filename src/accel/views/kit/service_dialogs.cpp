/*
 * Opens dialogs and progress overlays as routes on the root navigator and closes them again from
 * any widget inside their page. showConfirm builds a ServiceDialog and hands it to
 * showServiceDialog, which pushes a DialogRoute; a button then calls closeWith, and closeRouteOf
 * finds the route through dialogRouteOf and pops it with the value, which completes the caller's
 * future. showProgress keeps a shared State with guarded pointers to navigator and route instead,
 * so its handle can pop that route without a widget to search from.
 */
#include "accel/views/kit/service_dialogs.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using DialogS = ServiceDialogStyle;

// The route a widget is (part of) the page of.
Route* dialogRouteOf(QWidget* widget, Navigator*& navigator) {
    // Handed back to the caller as well, because closeRouteOf needs the navigator that owns the
    // route in order to pop it.
    navigator = Navigator::of(widget);
    if (!navigator) return nullptr;
    for (int i = navigator->routeCount() - 1; i >= 0; --i) {
        Route* route = navigator->routeAt(i);
        QWidget* page = route->page();
        // isAncestorOf does not count the widget itself, so the page is compared first. The
        // ancestor case is what finds a dialog wrapped in a CommonPopScope, where the scope is the
        // page.
        if (page && (page == widget || page->isAncestorOf(widget))) return route;
    }
    return nullptr;
}

QFuture<bool> refuseBackRequest(QWidget*) { return QtFuture::makeReadyFuture(false); }

// The overlay's card: a spinner beside the step's text.
class ProgressCard final : public QWidget {
public:
    explicit ProgressCard(const QString& text) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(DialogS::padding, DialogS::padding, DialogS::padding, DialogS::padding);
        row->setSpacing(16);
        row->addWidget(new AuthSpinner(24, 3, [] { return AppColors::textPrimary(); }), 0, Qt::AlignCenter);
        text_ = plainTextLabel(text, authFont(DialogS::bodyPixelSize, 500), AppColors::textPrimary(), true);
        row->addWidget(text_, 1);
        // Without a text only the spinner, on a small square card.
        if (text.isEmpty()) text_->hide();
    }
    [[nodiscard]] QString text() const { return text_->text(); }
    [[nodiscard]] QSize sizeHint() const override {
        // Spinner plus padding on both sides: 24 + 2 * 24 = 72, a square. The 24 repeats the
        // spinner's size from the constructor, so change both together.
        if (text_->isHidden()) return {24 + 2 * DialogS::padding, 24 + 2 * DialogS::padding};
        // Follows the window between 140 and 280: a window 800 wide gives 280, one of 300 gives
        // 252, and one of 150 stops at 140 rather than 102.
        const int width = std::clamp(window() ? window()->width() - DialogS::viewMargin : DialogS::minWidth, DialogS::minWidth / 2,
                                     DialogS::minWidth);
        // The text wraps, so the height depends on the width just chosen; 72 keeps a one-line card
        // as tall as the one without text.
        return {width, std::max(72, layout()->heightForWidth(width))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppColors::border(), 1));
        painter.setBrush(AppColors::surface());
        // A 1 px pen is centred on its path, so half a pixel of inset puts the border on whole
        // pixels and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DialogS::radius, DialogS::radius);
    }

private:
    QLabel* text_;
};

}  // namespace

// The frame takes over content and actions as children through its layout. Content may be null and
// actions empty; each gap is added only beside something it separates.
ServiceDialog::ServiceDialog(const QString& title, QWidget* content, std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent), content_(content) {
    setAttribute(Qt::WA_StyledBackground, false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(DialogS::padding, DialogS::padding, DialogS::padding, DialogS::padding);
    layout_->setSpacing(0);
    title_ = plainTextLabel(title, authFont(DialogS::titlePixelSize, 700), AppColors::textPrimary(), true);
    // The label exists even for an empty title, so title() can read it without a null check.
    title_->setVisible(!title.isEmpty());
    layout_->addWidget(title_);
    if (!title.isEmpty() && content_) layout_->addSpacing(DialogS::titleGap);
    if (content_) layout_->addWidget(content_, 1);
    if (!actions.empty()) {
        layout_->addSpacing(DialogS::actionsGap);
        auto* row = new QHBoxLayout;
        row->setSpacing(DialogS::actionSpacing);
        row->addStretch(1);
        for (QWidget* action : actions) row->addWidget(action);
        // Until this call the row belongs to no widget; inserting it is what makes the buttons
        // children of the dialog.
        layout_->addLayout(row);
    }
}

QString ServiceDialog::title() const { return title_->text(); }

// Carries titleGap as its own bottom margin, since a frame with an empty title adds no gap above
// its content. The icon is 18 + 6 = 24 px. The row has no parent until the caller places it.
QWidget* serviceDialogTitle(const QString& icon, const QString& title) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, DialogS::titleGap);
    layout->setSpacing(DialogS::actionSpacing + 4);
    layout->addWidget(serviceIcon(icon, [] { return AppColors::textPrimary(); }, DialogS::titlePixelSize + 6));
    layout->addWidget(plainTextLabel(title, authFont(DialogS::titlePixelSize, 700), AppColors::textPrimary(), true), 1);
    return row;
}

int ServiceDialog::widthFor() const {
    const QWidget* top = window();
    // A custom rule bypasses the clamp below, so it must itself keep the content plus 48 px of
    // padding within the window. A dialog without a parent is its own window; its current width
    // must not feed its own hint.
    if (contentWidth_ && top && top != this) return contentWidth_(top->width()) + 2 * DialogS::padding;
    const int available = top && top != this ? top->width() - DialogS::viewMargin : DialogS::maxWidth;
    // The lower bound gives way in a narrow window: 800 leaves 752 and yields 400, while 300
    // leaves 252 and yields 252 instead of 280. The inner max keeps the bounds positive when the
    // window is under 48 wide.
    return std::clamp(available, std::min(DialogS::minWidth, std::max(1, available)), DialogS::maxWidth);
}

QSize ServiceDialog::sizeHint() const {
    const int width = widthFor();
    // Wrapped text grows taller as the dialog narrows, so the height is asked for exactly the
    // width returned here.
    const int height = layout_->hasHeightForWidth() ? layout_->heightForWidth(width) : layout_->sizeHint().height();
    return {width, height};
}

void ServiceDialog::closeWith(std::optional<QVariant> value) { closeRouteOf(this, std::move(value)); }

void ServiceDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::border(), 1));
    painter.setBrush(AppColors::surface());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DialogS::radius, DialogS::radius);
}

bool isRouteOpen(QWidget* page) {
    Navigator* navigator = nullptr;
    return dialogRouteOf(page, navigator) != nullptr;
}

bool closeRouteOf(QWidget* page, std::optional<QVariant> value) {
    Navigator* navigator = nullptr;
    Route* route = dialogRouteOf(page, navigator);
    // A found route implies a navigator, so only the route is tested.
    return route && navigator->popRoute(route, std::move(value));
}

// Takes ownership of the dialog whether or not it can be shown, so the pointer must not be used
// after a call without a navigator.
QFuture<std::optional<QVariant>> showServiceDialog(QWidget* context, ServiceDialog* dialog, bool dismissible) {
    Navigator* root = Navigator::rootOf(context);
    if (!root) {
        delete dialog;
        return QtFuture::makeReadyFuture(std::optional<QVariant>());
    }
    // The scope answers each back request with false. The buttons still work because closeWith
    // pops the route directly and dialogRouteOf looks inside the page.
    QWidget* page = dismissible ? static_cast<QWidget*>(dialog) : new CommonPopScope(dialog, refuseBackRequest);
    auto route = std::make_unique<DialogRoute>(page, false);
    route->barrierDismissible = dismissible;
    return root->push<QVariant>(std::move(route));
}

QFuture<std::optional<bool>> showConfirm(QWidget* context, const ConfirmOptions& options) {
    auto* message = plainTextLabel(options.message, authFont(DialogS::bodyPixelSize), AppColors::textSecondary(), true);
    auto* cancel = new ServiceButton(options.cancelText, ServiceButton::Look::text);
    auto* confirm = new ServiceButton(options.confirmText, ServiceButton::Look::filled);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    if (options.destructive) {
        confirm->setFillColor([] { return QColor::fromRgba(AppColors::kFailureRed); });
        confirm->setLabelColor([] { return QColor(Qt::white); });
    }
    auto* dialog = new ServiceDialog(options.title, message, {cancel, confirm});
    // With the dialog as context, the connection ends when the dialog is destroyed. False is a
    // real answer here, distinct from the empty one of a dismissal.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->closeWith(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    return showServiceDialog(context, dialog, !options.ignoreOutsideTap)
        .then([](const std::optional<QVariant>& value) -> std::optional<bool> {
            // An empty result stays empty instead of turning into false, so callers can tell a
            // dismissal from cancel.
            if (!value || !value->canConvert<bool>()) return std::nullopt;
            return value->toBool();
        });
}

// The route before the navigator: while a navigator's widget part deletes
// its children (and a flow they held ends and closes its progress), its
// routes are gone but the pointer to it is not cleared yet.
void ProgressHandle::close() const {
    if (!state_ || !state_->route || !state_->navigator) return;
    state_->navigator->popRoute(state_->route);
    // The state is shared by all copies of the handle, so clearing it here makes isOpen false for
    // each of them at once, without waiting for the route object to be destroyed.
    state_->route = nullptr;
}

bool ProgressHandle::isOpen() const { return state_ && state_->route && state_->navigator; }

ProgressHandle showProgress(QWidget* context, const QString& text) {
    ProgressHandle handle;
    Navigator* root = Navigator::rootOf(context);
    if (!root) return handle;
    auto route = std::make_unique<DialogRoute>(new CommonPopScope(new ProgressCard(text), refuseBackRequest), false);
    route->barrierDismissible = false;
    handle.state_ = std::make_shared<ProgressHandle::State>();
    handle.state_->navigator = root;
    // Must be read before the move below, which leaves the unique_ptr empty.
    handle.state_->route = route.get();
    root->pushRoute(std::move(route));
    return handle;
}

}  // namespace tessarin
