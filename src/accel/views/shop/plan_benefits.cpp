/*
 * Draws the benefits of a plan in two places: a short preview of fixed height and a bottom sheet
 * with the full list, the price and a subscribe button. Both take their content from plancontent
 * and share the feature row, which the preview cuts to one line and the sheet wraps. The sheet's
 * height is a share of the area around it, kept in one extent that head drags and wheel turns both
 * change through setExtent. Closing pops the sheet's own route, and subscribing closes first and
 * then calls the caller back.
 */
#include "accel/views/shop/plan_benefits.h"

#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_widgets.h"
#include "widgets/bottom_sheet.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

using BenefitS = PlanBenefitStyle;

QFont benefitFont() { return authFont(BenefitS::pixelSize); }

// Leaves its own pen and brush set on the painter, so the caller sets its pen again before drawing
// text. Only the green tint depends on dark mode; the red one has a fixed opacity.
void paintBenefitMark(QPainter& painter, const QRectF& box, bool support) {
    QColor tint;
    QColor ink;
    if (support) {
        tint = AppColors::greenBg(AppColors::isDark() ? BenefitS::greenTintDark : BenefitS::greenTintLight);
        ink = QColor::fromRgba(BenefitS::green);
    } else {
        tint = QColor::fromRgba(BenefitS::red);
        tint.setAlphaF(float(BenefitS::redTint));
        ink = QColor::fromRgba(BenefitS::red);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(box);
    // The icon sits 3 pixels inside the circle on each side, so a 16 pixel box would give a 10
    // pixel icon.
    MaterialIcons::paint(painter, box.adjusted(3, 3, -3, -3), support ? QStringLiteral("check") : QStringLiteral("close"),
                         ink);
}

// The route whose page holds `widget`.
Route* benefitRouteOf(QWidget* widget, Navigator*& navigator) {
    // Written even when no route matches, so callers must test the returned route and not the
    // navigator.
    navigator = Navigator::of(widget);
    if (!navigator) return nullptr;
    // Searches from the top route down and accepts the page itself or any ancestor of the widget,
    // because the sheet may be nested inside what the route calls its page.
    for (int i = navigator->routeCount() - 1; i >= 0; --i) {
        QWidget* page = navigator->routeAt(i)->page();
        if (page && (page == widget || page->isAncestorOf(widget))) return navigator->routeAt(i);
    }
    return nullptr;
}

}  // namespace

// ---- rows

PlanFeatureRow::PlanFeatureRow(PlanFeature feature, bool wrap, QWidget* parent)
    : QWidget(parent), feature_(std::move(feature)), wrap_(wrap) {
    // The text is painted and not held in a label, so assistive tools can read it only from this
    // name.
    setAccessibleName(feature_.feature);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(wrap_);
    setSizePolicy(policy);
}

QRect PlanFeatureRow::textRect(int width) const {
    // The height is left at 0 for the caller to fill in. The width is held at 1 or more, so a row
    // narrower than the mark and its gap still gives a valid rectangle.
    const int left = BenefitS::mark + BenefitS::markGap;
    return {left, 0, std::max(1, width - left), 0};
}

int PlanFeatureRow::heightForWidth(int width) const {
    const QFontMetrics metrics(benefitFont());
    const int line = std::max(BenefitS::mark, metrics.height());
    if (!wrap_) return line;
    // The extra 10000 pixels give the wrapped text room to be measured in full. If the text came
    // to 40 and a line to 18, the row would be 40 high; a short text keeps the line height, so the
    // mark fits.
    const QRect bounds = metrics.boundingRect(textRect(width).adjusted(0, 0, 0, 10000), Qt::TextWordWrap, feature_.feature);
    return std::max(line, bounds.height());
}

QSize PlanFeatureRow::sizeHint() const {
    const int w = width() > 0 ? width() : 240;
    return {w, heightForWidth(w)};
}

// A wrapped row claims no minimum height because its need depends on the width. For a single line
// the 100 has no effect, as the height is the same at any width.
QSize PlanFeatureRow::minimumSizeHint() const { return {BenefitS::mark * 2, wrap_ ? 0 : heightForWidth(100)}; }

void PlanFeatureRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(benefitFont());
    const int line = std::max(BenefitS::mark, metrics.height());
    // Centres the mark on the first line: with a line of 20 and a mark of 16 it would start at 2.
    paintBenefitMark(painter, QRectF(0, (line - BenefitS::mark) / 2.0, BenefitS::mark, BenefitS::mark), feature_.support);
    painter.setFont(benefitFont());
    // Set after the mark is painted, so only the text of a lacking benefit fades.
    if (!feature_.support) painter.setOpacity(BenefitS::lackingOpacity);
    painter.setPen(AppColors::featureText());
    QRect text = textRect(width());
    if (wrap_) {
        text.setHeight(height());
        // The first line centred on the mark, like a single line.
        text.translate(0, (line - metrics.height()) / 2);
        painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, feature_.feature);
    } else {
        text.setHeight(line);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(feature_.feature, Qt::ElideRight, text.width()));
    }
}

// ---- card preview

PlanFeaturePreview::PlanFeaturePreview(const plancontent::Preview& preview, QWidget* parent)
    : QWidget(parent), preview_(preview) {
    setFixedHeight(BenefitS::previewHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(BenefitS::rowGap);
    using Kind = plancontent::Preview::Kind;
    // The plainText kind gets no child widget here; paintEvent draws it, since its line limit
    // depends on the current width.
    if (preview_.kind == Kind::rows) {
        for (const PlanFeature& feature : preview_.rows) column->addWidget(new PlanFeatureRow(feature, false));
        if (!preview_.more.isEmpty())
            column->addWidget(plainTextLabel(preview_.more, authFont(12), AppColors::textTertiary()));
    } else if (preview_.kind == Kind::none) {
        column->addWidget(plainTextLabel(preview_.text, benefitFont(), AppColors::textTertiary()));
    }
    // Takes the spare height, so the rows stay at the top of the fixed box.
    column->addStretch(1);
}

QStringList PlanFeaturePreview::plainLines() const {
    QStringList lines;
    if (preview_.kind != plancontent::Preview::Kind::plainText || preview_.text.isEmpty()) return lines;
    const int w = std::max(1, width());
    const QFont font = benefitFont();
    QTextLayout layout(preview_.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < BenefitS::previewLines; ++i) {
        // An invalid line means the text has run out, so a short text gives fewer lines than the
        // limit.
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Setting the width is what breaks the line, so it has to come before textStart and
        // textLength are used.
        line.setLineWidth(w);
        if (i == BenefitS::previewLines - 1) {
            // The last line takes the rest, cut with an ellipsis.
            lines.push_back(QFontMetrics(font).elidedText(preview_.text.mid(line.textStart()), Qt::ElideRight, w));
            break;
        }
        lines.push_back(preview_.text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void PlanFeaturePreview::paintEvent(QPaintEvent*) {
    if (preview_.kind != plancontent::Preview::Kind::plainText) return;
    QPainter painter(this);
    painter.setFont(benefitFont());
    painter.setPen(AppColors::featureText());
    const int line = QFontMetrics(benefitFont()).lineSpacing();
    int y = 0;
    // Wrapped again on each paint, so a resize needs no stored lines to be refreshed.
    for (const QString& text : plainLines()) {
        painter.drawText(QRect(0, y, width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
}

// ---- sheet

PlanDetailSheet::PlanDetailSheet(PlanDetailArgs args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Taken now; later changes of the plans page do not reach the sheet.
    const auto features = plancontent::cardFeatures(args_.plan);
    // The content and its kind are worked out once here and choose the body further down.
    const QString content = plancontent::contentText(args_.plan);
    const auto kind = plancontent::contentType(content);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(BenefitS::padding, 12, BenefitS::padding, BenefitS::padding);
    column->setSpacing(16);

    // Head (with the drag handle): what a drag resizes the sheet by.
    head_ = new QWidget;
    head_->setCursor(Qt::SizeVerCursor);
    // Presses, moves and releases on the head are handled in eventFilter.
    head_->installEventFilter(this);
    auto* headColumn = new QVBoxLayout(head_);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(16);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    // Without the fill the palette's Window colour would not be painted and the handle would not
    // show.
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, AppColors::border());
    handle->setPalette(handlePalette);
    AppColors::follow(handle);
    headColumn->addWidget(handle, 0, Qt::AlignHCenter);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(12);
    headRow->addWidget(serviceHeadTile(QStringLiteral("diamond")));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // The contains check comes first because indexing a mutable object with a missing key would
    // insert a null entry into the plan. A name that is missing or not a string leaves the title
    // empty.
    const ApiJson* name = args_.plan.is_object() && args_.plan.contains("name") ? &args_.plan["name"] : nullptr;
    auto* title = plainTextLabel(name && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString(),
                               authFont(17, 700), AppColors::textPrimary());
    title->setObjectName(QStringLiteral("planName"));
    // The name's own width is ignored in the layout, so a long one cannot widen the sheet or push
    // the price out.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(title);
    // value() throws on anything but an object, hence the check before it. A missing key gives a
    // null value, which goes on to formatTraffic.
    const ApiJson traffic = args_.plan.is_object() ? args_.plan.value("transfer_enable", ApiJson()) : ApiJson();
    auto* trafficLabel =
        plainTextLabel(plancontent::formatTraffic(traffic) + QStringLiteral(" 流量"), authFont(13), AppColors::textSecondary());
    trafficLabel->setObjectName(QStringLiteral("planTraffic"));
    names->addWidget(trafficLabel);
    headRow->addLayout(names, 1);
    // Without a chosen entry price_ stays unset, and priceText then answers with an empty string.
    if (args_.chosenEntry) {
        const ApiJson price = args_.chosenEntry->is_object() ? args_.chosenEntry->value("price", ApiJson()) : ApiJson();
        price_ = plainTextLabel(formatMoney(price), authFont(20, 700), AppColors::textPrimary());
        headRow->addWidget(price_, 0, Qt::AlignVCenter);
    }
    headColumn->addLayout(headRow);
    column->addWidget(head_);

    column->addWidget(plainTextLabel(QStringLiteral("完整套餐权益"), authFont(15, 700), AppColors::textPrimary()));

    // The benefits.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    // The order matters: HTML content wins even when the plan also has a feature list. Empty
    // content falls through to the list, and a plan without a list shows the fixed "no
    // description" text.
    if (kind == plancontent::ContentKind::html && !content.isEmpty()) {
        bodyKind_ = QStringLiteral("html");
        auto* html = new SafeRichText(args_.images);
        html->setLook({[] { return AppColors::featureText(); }, BenefitS::htmlLineHeight, BenefitS::htmlParagraphGap});
        html->setHtmlContent(content);
        bodyColumn->addWidget(html);
    } else if (features) {
        bodyKind_ = QStringLiteral("rows");
        for (const PlanFeature& feature : *features) bodyColumn->addWidget(new PlanFeatureRow(feature, true));
    } else {
        bodyKind_ = QStringLiteral("none");
        bodyColumn->addWidget(plainTextLabel(QString::fromUtf8(plancontent::kNoDescription), benefitFont(),
                                           AppColors::textTertiary()));
    }
    bodyColumn->addStretch(1);
    list_ = new QScrollArea;
    list_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so the wrapping rows reflow and no sideways scrolling
    // is needed.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBehavior::apply(list_, Qt::Vertical);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setWidget(body);
    // setWidget turns the fill on; the sheet's own surface shows through.
    body->setAutoFillBackground(false);
    // Wheel events over a scroll area arrive at its viewport, so the filter goes there and not on
    // list_.
    list_->viewport()->installEventFilter(this);
    // The only stretching item in the column, so the list absorbs each change of the sheet's
    // height while the head and the buttons keep theirs.
    column->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* close = new ServiceButton(QStringLiteral("关闭"), ServiceButton::Look::outlined);
    auto* buy = new ServiceButton(QStringLiteral("立即订阅"), ServiceButton::Look::filled);
    close->setObjectName(QStringLiteral("close"));
    buy->setObjectName(QStringLiteral("subscribe"));
    close->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a chosen period there is nothing to buy: the button says so
    // instead of closing the sheet silently.
    buy->setEnabled(args_.chosenEntry.has_value());
    buttons->addWidget(close, 1);
    buttons->addWidget(buy, 1);
    column->addLayout(buttons);
    connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
    connect(buy, &QAbstractButton::clicked, this, [this] { subscribe(); });
}

QString PlanDetailSheet::priceText() const { return price_ ? price_->text() : QString(); }

int PlanDetailSheet::areaHeight() const {
    // The navigator's height comes first, then that of a separate top window. A sheet that is its
    // own window would measure itself, so it uses 800 instead.
    if (const Navigator* navigator = Navigator::of(this)) return navigator->height();
    const QWidget* top = window();
    return top && top != this ? top->height() : 800;
}

// With an extent of 0.5 and an area 800 high, the sheet asks for 400.
QSize PlanDetailSheet::sizeHint() const { return {BottomSheetMotion::maxWidth, int(std::lround(extent_ * areaHeight()))}; }

void PlanDetailSheet::setExtent(double extent) {
    // Clamped before the comparison, so pushing on at a limit changes nothing and sends no signal.
    // On a real change the new size hint is announced first and the signal follows.
    extent = std::clamp(extent, BenefitS::minExtent, BenefitS::maxExtent);
    if (extent == extent_) return;
    extent_ = extent;
    updateGeometry();
    emit extentChanged(extent_);
}

void PlanDetailSheet::close() {
    // Set before the pop, so a tap on subscribe during the closing is ignored. It is set even when
    // no route is found, and then nothing is popped.
    closed_ = true;
    Navigator* navigator = nullptr;
    if (Route* route = benefitRouteOf(this, navigator)) navigator->popRoute(route);
}

void PlanDetailSheet::subscribe() {
    // A second tap while it closes does nothing.
    if (closed_) return;
    // Taken before closing: the sheet may be gone once the caller runs.
    const ApiJson plan = args_.plan;
    const bool chosen = args_.chosenEntry.has_value();
    auto callback = args_.subscribe;
    close();
    // Runs after the pop and uses only the local copies, so it does not touch the sheet's members.
    if (chosen && callback) callback(plan);
}

bool PlanDetailSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == head_) {
        // A drag on the head resizes the sheet between its limits.
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Global coordinates are needed because the head moves as the sheet resizes, which
            // would shift a local position under a still pointer.
            pressY_ = mouse->globalPosition().y();
            pressExtent_ = extent_;
            return true;
        }
        case QEvent::MouseMove:
            if (pressY_) {
                const double dy = static_cast<QMouseEvent*>(event)->globalPosition().y() - *pressY_;
                // Measured from the press and not from the last move, so going past a limit and
                // back retraces the same path. In an area 800 high, moving up 80 gives dy -80 and
                // raises an extent of 0.5 to 0.6, if the limits allow it.
                setExtent(pressExtent_ - dy / std::max(1, areaHeight()));
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (pressY_) {
                // Ends the drag; later moves without a press are passed on.
                pressY_.reset();
                return true;
            }
            break;
        default: break;
        }
    } else if (watched == list_->viewport() && event->type() == QEvent::Wheel) {
        // The list and the sheet move together: reading on grows the sheet
        // first, going back at the top shrinks it.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas are used when the device reports them. Otherwise half the angle counts, so
        // a common wheel notch of 120 gives 60, which is a step of 0.1 in an area 600 high.
        const int dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 2;
        const double step = double(dy) / std::max(1, areaHeight());
        // A negative dy means reading on, and subtracting the negative step grows the sheet. The
        // event is consumed, so the list scrolls only once the sheet has reached its full extent.
        if (dy < 0 && extent_ < BenefitS::maxExtent) {
            setExtent(extent_ - step);
            return true;
        }
        // Shrinks only with the list at its very top; elsewhere, or at the smallest extent, the
        // event is left to the list.
        if (dy > 0 && list_->verticalScrollBar()->value() == 0 && extent_ > BenefitS::minExtent) {
            setExtent(extent_ - step);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlanDetailSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = BenefitS::radius;
    QPainterPath path;
    // The path runs r below the widget, so the lower rounded corners are clipped away and the
    // sheet meets the bottom edge square. At a height of 400 and a radius of 20 the curves would
    // begin at 400. The half pixel inset keeps the 1 pixel border sharp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, r), r, r);
    painter.setPen(QPen(AppColors::border(), 1));
    painter.setBrush(AppColors::surface());
    painter.drawPath(path);
}

QFuture<std::optional<QVariant>> showPlanDetailSheet(QWidget* context, PlanDetailArgs args) {
    Navigator* root = Navigator::rootOf(context);
    // With no root navigator nothing is shown, and the caller gets a finished future with an empty
    // result.
    if (!root) return QtFuture::makeReadyFuture(std::optional<QVariant>());
    ModalBottomSheetRoute::Options options;
    options.scrollControlled = true;
    // The sheet paints its own rounded surface, so a coloured route background would show behind
    // its corners.
    options.backgroundColor = QColor(Qt::transparent);
    return root->push<QVariant>(std::make_unique<ModalBottomSheetRoute>(new PlanDetailSheet(std::move(args)), options));
}

}  // namespace tessarin
