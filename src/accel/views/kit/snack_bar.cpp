#include "accel/views/kit/snack_bar.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "common/scheduler.h"
#include "pages/home_page.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainterPath>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace tessarin {
namespace {

using SnackS = SnackBarStyle;

// The bar casts a notice's shadow; the host keeps room for it all round.
const double kElevation = overlayElevation(OverlayKind::notice);
const int kShadow = OverlayTokens::shadowMargin(kElevation);

QFont snackBarFont() { return authFont(SnackS::pixelSize, 500); }

int wrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

// The narrowest width that wraps `text` into as many lines as `width` does,
// so a text just too long for one line breaks in two even halves instead of
// leaving its last glyph alone below.
int balancedWidth(const QString& text, int width) {
    const QFontMetrics metrics(snackBarFont());
    const int height = wrappedHeight(metrics, text, width);
    if (height <= metrics.height()) return width;
    int low = 1, high = width;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (wrappedHeight(metrics, text, mid) <= height) high = mid;
        else low = mid + 1;
    }
    return high;
}

// The bar's close control: an icon over a round state layer.
class SnackClose final : public QAbstractButton {
public:
    SnackClose(std::function<QColor()> color, QWidget* parent) : QAbstractButton(parent), color_(std::move(color)) {
        setFixedSize(SnackS::closeSize, SnackS::closeSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("关闭"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = color_();
        if (underMouse() || isDown()) {
            QColor layer = color;
            layer.setAlphaF(isDown() ? 0.12f : 0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(layer);
            painter.drawEllipse(QRectF(rect()));
        }
        MaterialIcons::paint(painter, QRectF(rect()).adjusted(7, 7, -7, -7), IconNames::close, color);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    std::function<QColor()> color_;
};

// Which route of its navigator a widget lies on.
int snackRouteIndexOf(const Navigator& navigator, const QWidget* widget) {
    for (int i = navigator.routeCount() - 1; i >= 0; --i) {
        const QWidget* page = navigator.routeAt(i)->page();
        if (page && (page == widget || page->isAncestorOf(widget))) return i;
    }
    return -1;
}

SnackBarHost* snackHostOn(const QWidget* widget) {
    return widget ? widget->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The route indices of the navigators between `top` and `widget`, outermost
// first: of two pages shown under `top`, the larger path lies above.
std::vector<int> routePath(const QWidget* widget, const QWidget* top) {
    std::vector<int> path;
    for (Navigator* n = Navigator::of(widget); n && top->isAncestorOf(n);
         n = n->parentWidget() ? Navigator::of(n->parentWidget()) : nullptr)
        path.insert(path.begin(), snackRouteIndexOf(*n, widget));
    return path;
}

// The host of the page the user sees under `page`: pages of other tabs and
// covered routes are hidden, and of those shown the topmost wins. In the
// wide layouts the account page's pushed pages live on its own navigator,
// inside the shell that a dialog's route covers.
SnackBarHost* hostInView(QWidget* page) {
    SnackBarHost* best = nullptr;
    std::vector<int> bestPath;
    const auto consider = [&](SnackBarHost* host) {
        QWidget* hostPage = host->parentWidget();
        if (!hostPage) return;
        // Shown up to `page`, where a tab view counts only its current tab,
        // shown or not yet (it slides in) and never the one sliding out.
        for (QWidget* w = hostPage; w != page; w = w->parentWidget()) {
            if (!w) return;
            if (const auto* tabs = qobject_cast<const HomePageView*>(w->parentWidget())) {
                const int current = tabs->currentIndex();
                if (w != tabs->navigatorAt(current) && w != tabs->pageAt(current)) return;
            } else if (w->isHidden()) {
                return;
            }
        }
        std::vector<int> path = routePath(hostPage, page);
        if (!best || path > bestPath) {
            best = host;
            bestPath = std::move(path);
        }
    };
    for (SnackBarHost* host : page->findChildren<SnackBarHost*>()) consider(host);
    return best;
}

}  // namespace

SnackBarHost::SnackBarHost(QWidget* page, Scheduler& scheduler) : QWidget(page), scheduler_(scheduler), page_(page) {
    setAttribute(Qt::WA_NoSystemBackground);
    page->installEventFilter(this);
    // The bar moves off a field that takes the focus under it.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (current_) place();
    });
    hide();
}

SnackBarHost::~SnackBarHost() {
    if (timer_ != 0) scheduler_.cancel(timer_);
}

SnackBarHost* SnackBarHost::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<SnackBarHost*>(const_cast<QWidget*>(w))) return host;
        if (auto* host = snackHostOn(w)) return host;
    }
    // From a sheet or dialog: the pages beneath it, the nearest first.
    const Navigator* navigator = Navigator::of(context);
    return navigator ? beneath(navigator, snackRouteIndexOf(*navigator, context)) : nullptr;
}

SnackBarHost* SnackBarHost::beneath(const Navigator* navigator, int routeIndex) {
    const QWidget* context = nullptr;
    while (navigator) {
        const int index = context ? snackRouteIndexOf(*navigator, context) : routeIndex;
        for (int i = std::min(index, navigator->routeCount()) - 1; i >= 0; --i) {
            QWidget* page = navigator->routeAt(i)->page();
            if (!page) continue;
            if (auto* host = hostInView(page)) return host;
        }
        context = navigator;
        QWidget* outer = navigator->parentWidget();
        navigator = outer ? Navigator::of(outer) : nullptr;
    }
    return nullptr;
}

std::optional<SnackKind> SnackBarHost::currentKind() const {
    if (!current_) return std::nullopt;
    return current_->kind;
}

QColor SnackBarHost::background(SnackKind kind) {
    switch (kind) {
    case SnackKind::success: return QColor::fromRgba(AppColors::kSuccessGreen);
    case SnackKind::failure: return QColor::fromRgba(AppColors::kFailureRed);
    case SnackKind::plain: break;
    }
    return AppColors::textPrimary();
}

QColor SnackBarHost::foreground(SnackKind kind) {
    return kind == SnackKind::plain ? AppColors::onPrimaryAction() : QColor(Qt::white);
}

void SnackBarHost::showMessage(const QString& text, SnackKind kind) {
    Entry entry;
    entry.text = text;
    entry.kind = kind;
    enqueue(std::move(entry));
}

void SnackBarHost::showPersistent(const QString& text, const QString& actionLabel, std::function<void()> onAction) {
    Entry entry;
    entry.text = text;
    entry.persistent = true;
    entry.actionLabel = actionLabel;
    entry.onAction = std::move(onAction);
    enqueue(std::move(entry));
}

void SnackBarHost::enqueue(Entry entry) {
    entry.id = nextId_++;
    waiting_.push_back(std::move(entry));
    if (!current_) showNext();
}

void SnackBarHost::dismissCurrent() {
    if (!current_) return;
    if (timer_ != 0) scheduler_.cancel(timer_);
    timer_ = 0;
    current_.reset();
    showNext();
}

void SnackBarHost::clearAll() {
    waiting_.clear();
    dismissCurrent();
}

void SnackBarHost::showNext() {
    // Later: the bar's own buttons may be what is being pressed now.
    for (QWidget* old : {static_cast<QWidget*>(action_), close_}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    action_ = nullptr;
    close_ = nullptr;
    if (waiting_.empty()) {
        setAccessibleName(QString());
        hide();
        emit currentChanged();
        return;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    // What a screen reader (and a test through the window) reads of the bar.
    setAccessibleName(current_->text);
    const SnackKind kind = current_->kind;
    if (current_->persistent) {
        if (!current_->actionLabel.isEmpty()) {
            action_ = new ServiceButton(current_->actionLabel, ServiceButton::Look::text, this);
            action_->setLabelColor([kind] { return foreground(kind); });
            // Only for this bar: a late press on a closing bar's button runs nothing.
            const std::uint64_t id = current_->id;
            connect(action_, &QAbstractButton::clicked, this, [this, id] {
                if (current_ && current_->id == id) runAction();
            });
            action_->show();
        }
        auto* close = new SnackClose([kind] { return foreground(kind); }, this);
        connect(close, &QAbstractButton::clicked, this, [this, id = current_->id] {
            if (current_ && current_->id == id) dismissCurrent();
        });
        close->show();
        close_ = close;
    } else {
        const std::uint64_t id = current_->id;
        QPointer<SnackBarHost> self(this);
        timer_ = scheduler_.schedule(SnackS::duration, [self, id] {
            if (!self || !self->current_ || self->current_->id != id) return;
            self->timer_ = 0;
            self->dismissCurrent();
        });
    }
    place();
    show();
    raise();
    update();
    emit currentChanged();
}

void SnackBarHost::runAction() {
    if (!current_ || !current_->onAction) return;
    // Taken first, so a second press or a re-entrant call cannot run it again.
    auto action = std::move(current_->onAction);
    current_->onAction = nullptr;
    dismissCurrent();
    action();
}

int SnackBarHost::textWidth(int barWidth) const {
    int width = barWidth - 2 * SnackS::paddingX;
    if (action_) width -= action_->sizeHint().width() + SnackS::gap;
    if (close_) width -= SnackS::closeSize + SnackS::gap / 2;
    return std::max(40, width);
}

int SnackBarHost::barHeight(int barWidth) const {
    if (!current_) return 0;
    const QFontMetrics metrics(snackBarFont());
    const int text =
        metrics.boundingRect(QRect(0, 0, textWidth(barWidth), 10000), Qt::TextWordWrap, current_->text).height();
    return std::max(SnackS::minHeight, text + 2 * SnackS::paddingY);
}

QRect SnackBarHost::barRect() const {
    if (!page_) return {};
    const int width = std::max(0, std::min(SnackS::maxWidth, page_->width() - 2 * SnackS::margin));
    const int height = barHeight(width);
    QRect bar((page_->width() - width) / 2, page_->height() - SnackS::margin - height, width, height);
    // Not over the field being typed in: above it when there is room, else
    // where it was, on the page. Only text input counts: a focused scroll
    // area or button (a real window focuses one on its own) once sent the
    // bar below the page, out of sight.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && page_->isAncestorOf(focused) && focused->isVisible() &&
        focused->testAttribute(Qt::WA_InputMethodEnabled)) {
        const QRect field(focused->mapTo(page_.data(), QPoint()), focused->size());
        const int above = field.top() - SnackS::margin - height;
        if (field.intersects(bar) && above >= SnackS::margin) bar.moveTop(above);
    }
    return bar;
}

QRect SnackBarHost::barGeometry() const {
    return current_ ? geometry().marginsRemoved(QMargins(kShadow, kShadow, kShadow, kShadow)) : QRect();
}

void SnackBarHost::place() {
    if (!current_) return;
    setGeometry(barRect().marginsAdded(QMargins(kShadow, kShadow, kShadow, kShadow)));
    const int right = width() - kShadow - SnackS::paddingX / 2;
    int x = right;
    if (close_) {
        x -= SnackS::closeSize;
        close_->move(x, (height() - SnackS::closeSize) / 2);
        x -= SnackS::gap / 2;
    }
    if (action_) {
        const QSize hint = action_->sizeHint();
        x -= hint.width();
        action_->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
    }
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        place();
        if (current_) raise();
    } else if (watched == page_ && event->type() == QEvent::ChildAdded && current_) {
        // A child added later (a layer of the page) must not cover the bar.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*) {
    if (!current_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bar = rect().marginsRemoved(QMargins(kShadow, kShadow, kShadow, kShadow));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bar), SnackS::radius, SnackS::radius);
    paintElevationShadow(painter, shape, kElevation);
    painter.setPen(Qt::NoPen);
    painter.fillPath(shape, background(current_->kind));
    painter.setPen(foreground(current_->kind));
    painter.setFont(snackBarFont());
    painter.drawText(QRect(bar.left() + SnackS::paddingX, bar.top(),
                           balancedWidth(current_->text, textWidth(bar.width())), bar.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, current_->text);
}

QStringList SnackBarHost::shownLines() const {
    if (!current_) return {};
    QTextLayout layout(current_->text, snackBarFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const int width = balancedWidth(current_->text, textWidth(barGeometry().width()));
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << current_->text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

}  // namespace tessarin
