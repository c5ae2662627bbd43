/*
 * Builds the shop's plan cards and the grid they lie in, with columns and card height worked out
 * from a width alone. PlanGrid gives LazyRows a placement and a card factory, then paints the
 * shadow, border and fill of each made card underneath it, blended by the card's highlight().
 * PlanCard builds its widgets once from a plan and its period entries, and reports clicks as
 * signals without changing its own look. The look changes through setChosen and setHighlighted.
 * Since the box is not painted by the card, each highlight step must repaint the card's parent as
 * well as the card.
 */
#include "accel/views/shop/plan_cards.h"

#include "accel/api/panel_endpoints.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/shown_text.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/shop/plan_benefits.h"
#include "accel/views/shop/plan_content.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "widgets/icons.h"
#include "widgets/item_list_layout.h"
#include "widgets/scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessarin {

using PlansS = PlansViewStyle;

namespace plans {

// Each bound belongs to the wider layout: 680 gives 3 columns, 679 gives 2. The result always has
// at least one column, which the divisions by columns elsewhere rely on.
GridMetrics GridMetrics::forWidth(int width) {
    if (width >= 1040) return {4, 460};
    if (width >= 680) return {3, 460};
    if (width >= 460) return {2, 450};
    return {1, 440};
}

// Gaps lie between columns only, so one fewer than the columns is taken off: 1040 with 4 columns
// gives (1040 - 48) / 4 = 248. A width too small for the gaps gives 0, not a negative card.
double GridMetrics::cardWidth(int width) const {
    return std::max(0.0, double(width - (columns - 1) * PlansS::gap) / columns);
}

}  // namespace plans

namespace {

// Linear blend of all four channels, alpha included: t = 0 gives a, t = 1 gives b. Callers keep t
// within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Places the cards from the width alone: the grid's columns and card
// height by the width between the page's side insets, 16 apart both ways.
// That width is the page's (a scroll bar beside the grid takes nothing
// from it, only from the right inset).
class PlanGridPlacement final : public LazyRows::Placement {
public:
    explicit PlanGridPlacement(std::function<int()> span) : span_(std::move(span)) {}
    // Rows are rounded up and the last one has no gap below it: 7 cards in 3 columns make (7 + 2)
    // / 3 = 3 rows, 3 * 476 - 16 = 1412, and 1428 with the shadow room at both ends. The sum is
    // made in long long and capped, because thousands of cards in one column can pass the tallest
    // size Qt allows a widget.
    [[nodiscard]] int height(int count, int width) override {
        const auto metrics = plans::GridMetrics::forWidth(span(width));
        const int rows = (count + metrics.columns - 1) / metrics.columns;
        const long long body = rows == 0 ? 0 : (long long)rows * (metrics.cardHeight + PlansS::gap) - PlansS::gap;
        return int(std::min<long long>(body + 2 * PlansS::shadowRoom, QWIDGETSIZE_MAX));
    }
    // Both edges are rounded, not the width, so rounding does not add up across the columns. For a
    // span of 700 the cards are 222.67 wide: the first runs from 24 to 247, the second from 263 to
    // 485, the third from 501 to 724, and both gaps stay 16.
    [[nodiscard]] QRect box(int index, int, int width) override {
        const int w = span(width);
        const auto metrics = plans::GridMetrics::forWidth(w);
        const double cardWidth = metrics.cardWidth(w);
        const int row = index / metrics.columns;
        const int column = index % metrics.columns;
        const double left = PlansS::sideInset + column * (cardWidth + PlansS::gap);
        const int x = int(std::lround(left));
        const int right = int(std::lround(left + cardWidth));
        return {x, PlansS::shadowRoom + row * (metrics.cardHeight + PlansS::gap), right - x, metrics.cardHeight};
    }
    // Gives the cards that may touch the stretch from top to bottom, as a first index and an index
    // past the last. With 7 cards, 3 columns and a pitch of 476, a stretch from 1000 to 1500
    // covers rows 2 and 3, so 6 to 12, cut to 6 to 7. The clamps at 0 serve a stretch that starts
    // in the shadow room or lies above the grid.
    [[nodiscard]] std::pair<int, int> between(int top, int bottom, int count, int width) override {
        const auto metrics = plans::GridMetrics::forWidth(span(width));
        const int pitch = metrics.cardHeight + PlansS::gap;
        const int firstRow = std::max(0, (top - PlansS::shadowRoom) / pitch);
        const int lastRow = std::max(0, (bottom - PlansS::shadowRoom) / pitch + 1);
        const long long first = (long long)firstRow * metrics.columns;
        const long long last = (long long)lastRow * metrics.columns;
        return {int(std::min<long long>(first, count)), int(std::min<long long>(last, count))};
    }

private:
    // The given page width counts when it is positive. Without a callback, or while it still
    // answers 0, the list's own width less the insets stands in. height, box and between must all
    // go through here, or they would disagree on the number of columns.
    [[nodiscard]] int span(int width) const {
        const int inner = width - 2 * PlansS::sideInset;
        const int page = span_ ? span_() : 0;
        return page > 0 ? page : inner;
    }
    std::function<int()> span_;
};

// A period chip; the chosen one filled.
class PeriodChip final : public QAbstractButton {
public:
    explicit PeriodChip(const QString& text) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(PlansS::chipHeight);
    }
    // The chosen state is kept apart from the button's own checked state, so a click alone does
    // not fill the chip; it stays as it was until this is called.
    void setChosen(bool chosen) {
        chosen_ = chosen;
        update();
    }
    [[nodiscard]] bool isChosen() const { return chosen_; }
    // Measured in the heavier weight used for a chosen chip, so choosing one neither cuts its text
    // nor shifts its neighbours. The 28 leaves 14 on each side.
    [[nodiscard]] QSize sizeHint() const override {
        return {QFontMetrics(authFont(13, 600)).horizontalAdvance(text()) + 28, PlansS::chipHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1 wide border on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(chosen_ ? QPen(AppColors::primaryAction(), 1) : QPen(AppColors::border(), 1));
        painter.setBrush(chosen_ ? AppColors::primaryAction() : AppColors::surfaceLow());
        painter.drawRoundedRect(box, 10, 10);
        painter.setFont(authFont(13, chosen_ ? 600 : 500));
        painter.setPen(chosen_ ? AppColors::onPrimaryAction() : AppColors::textPrimary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    bool chosen_ = false;
};

// Over a chip row that scrolls: the card's colour fading in at an edge with
// more chips beyond it, so a chip cut there reads as more to come.
class ChipRowFade final : public QWidget {
public:
    // A child of the scroll area itself, not of its content, so it stays in place while the chips
    // move beneath it. Mouse events pass through to the chips. It repaints on a range change too,
    // since a resize can add or remove hidden chips without any scrolling.
    explicit ChipRowFade(QScrollArea* strip) : QWidget(strip), strip_(strip) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QScrollBar* bar = strip->horizontalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
        connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
        strip->installEventFilter(this);
    }
    [[nodiscard]] bool fadesStart() const {
        const QScrollBar* bar = strip_->horizontalScrollBar();
        return bar->value() > bar->minimum();
    }
    // When all chips fit, the bar's minimum and maximum are equal, so neither end fades.
    [[nodiscard]] bool fadesEnd() const {
        const QScrollBar* bar = strip_->horizontalScrollBar();
        return bar->value() < bar->maximum();
    }

protected:
    // No layout manages this widget, so it takes the strip's size here and is raised to stay above
    // the viewport. Returning false lets the strip handle its own resize as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == strip_ && event->type() == QEvent::Resize) {
            setGeometry(strip_->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // At most a third of the row, so the fades at both ends cannot meet: a row 90 wide gets 30
        // at each end instead of 40.
        const int w = std::min(PlansS::chipFade, width() / 3);
        const QColor solid = AppColors::surface();
        QColor clear = solid;
        clear.setAlpha(0);
        // `from` is the clear end and `to` the solid one. The start edge runs from right to left,
        // which is why the rectangle begins at the smaller of the two.
        const auto fade = [&](int from, int to) {
            QLinearGradient gradient(from, 0, to, 0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, solid);
            painter.fillRect(QRect(std::min(from, to), 0, w, height()), gradient);
        };
        if (fadesEnd()) fade(width() - w, width());
        if (fadesStart()) fade(w, 0);
    }

private:
    QScrollArea* strip_;
};

// The price, large and bold, then its unit; scaled down together to fit.
class PriceLine final : public QWidget {
public:
    // The width hint is ignored so that a long price cannot widen the card; paintEvent shrinks the
    // text to the width it is given.
    PriceLine() {
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void set(const QString& price, const QString& unit) {
        price_ = price;
        unit_ = unit;
        setAccessibleName(text());
        update();
    }
    [[nodiscard]] QString text() const { return price_ + unit_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont big = authFont(PlansS::pricePixelSize, 800);
        const QFont small = authFont(14, 500);
        const double gap = unit_.isEmpty() ? 0 : 4;
        const double natural = QFontMetricsF(big).horizontalAdvance(price_) + gap +
                               QFontMetricsF(small).horizontalAdvance(unit_);
        // Only ever shrinks: text 300 wide in a 240 wide widget is drawn at 0.8, and shorter text
        // keeps its size.
        const double scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        painter.scale(scale, scale);
        // The painter is scaled by now, so the height is turned into its units: 40 at a scale of
        // 0.8 is 50. Without this the shrunken text would sit above the middle. Price and unit
        // share the one baseline.
        const double h = height() / scale;
        const QFontMetricsF bigMetrics(big);
        const double baseline = (h + bigMetrics.ascent() - bigMetrics.descent()) / 2;
        painter.setFont(big);
        painter.setPen(AppColors::textPrimary());
        painter.drawText(QPointF(0, baseline), price_);
        if (unit_.isEmpty()) return;
        painter.setFont(small);
        painter.setPen(AppColors::textSecondary());
        painter.drawText(QPointF(bigMetrics.horizontalAdvance(price_) + gap, baseline), unit_);
    }

private:
    QString price_;
    QString unit_;
};


}  // namespace

// ---- the grid

PlanGrid::PlanGrid(std::function<int()> span, std::function<PlanCard*(int index)> make) {
    // Both callbacks are kept and called later, as the list is measured and scrolled, so whatever
    // they capture must live as long as the grid.
    list_ = new LazyRows(std::make_unique<PlanGridPlacement>(std::move(span)),
                         [make = std::move(make)](int index) -> QWidget* { return make(index); });
    list_->setKeptRows(PlansS::keptCards, LazyRows::Keep::shortList);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(list_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The boxes beneath the cards follow the cards made.
    connect(list_, &LazyRows::rowsChanged, this, qOverload<>(&QWidget::update));
}

// The list's height depends on the count, so the layout around the grid has to ask for it again.
// The repaint removes the boxes of cards that are gone.
void PlanGrid::setCount(int count) {
    list_->setCount(count);
    updateGeometry();
    update();
}

int PlanGrid::count() const { return list_->count(); }

std::vector<PlanCard*> PlanGrid::cards() const {
    std::vector<PlanCard*> out;
    for (QWidget* row : list_->rows())
        if (auto* card = qobject_cast<PlanCard*>(row)) out.push_back(card);
    return out;
}

void PlanGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (PlanCard* card : cards()) {
        // A card's geometry is in the list's coordinates, while painting happens in the grid's.
        const QRect place = card->geometry().translated(list_->pos());
        // A scroll exposes a strip: the boxes and shadows beyond it are not drawn.
        const int room = PlansS::shadowRoom;
        if (!event->rect().intersects(place.adjusted(-room, -room, room, room))) continue;
        // The card eases its icon box with the same curve, so the two move in step.
        const double t = Curves::easeOut.transform(card->highlight());
        const QRectF box = QRectF(place);
        // Both sets of shadows are drawn with opposite weights, so one fades into the other: at t
        // = 0.25 the plain ones keep 75 % of their alpha and the selected ones have 25 %.
        std::vector<AppShadow> shadows;
        for (AppShadow s : AppColors::cardShadow()) {
            s.color.setAlphaF(float(s.color.alphaF() * (1 - t)));
            shadows.push_back(s);
        }
        for (AppShadow s : AppColors::selectedShadow()) {
            s.color.setAlphaF(float(s.color.alphaF() * t));
            shadows.push_back(s);
        }
        paintShadows(painter, box, PlansS::cardRadius, shadows);
        // The border grows from 1 to 2 as the card is highlighted. Moving the outline in by half
        // the stroke holds its outer edge on the card's bounds, and the radius shrinks by the same
        // amount to keep the corners matching: at t = 1 the inset is 1.
        const double stroke = 1 + t;
        painter.setPen(QPen(mix(AppColors::border(), AppColors::textPrimary(), t), stroke));
        painter.setBrush(AppColors::surface());
        const double inset = stroke / 2;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), PlansS::cardRadius - inset,
                                PlansS::cardRadius - inset);
    }
}

// ---- the card

PlanCard::PlanCard(const ApiJson& plan, std::vector<plans::PeriodEntry> entries, QWidget* parent)
    : QWidget(parent), plan_(plan), id_(plans::planId(plan)), entries_(std::move(entries)),
      motion_(new AnimationController(PlansS::highlightMotion, this)) {
    setCursor(Qt::PointingHandCursor);
    // One step of the motion shows in three places: the icon box here, the card's box painted
    // beneath it, and the button. buy_ is set only near the end of this constructor, so the motion
    // must not be moved before then.
    connect(motion_, &AnimationController::valueChanged, this, [this] {
        update();
        if (parentWidget()) parentWidget()->update();
        buy_->update();
    });
    auto* column = new QVBoxLayout(this);
    const int p = PlansS::cardPadding;
    column->setContentsMargins(p, p, p, p);
    column->setSpacing(0);

    // The icon box is painted by the card; its place is kept here.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addSpacing(PlansS::iconBox + 12);  // no spacing is added beside a spacer
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = new ServiceElidedText(authFont(17, 700), [] { return AppColors::textPrimary(); });
    name_->setText(shownField(plan_, "name", PlansS::nameCharacters));
    names->addWidget(name_);
    // value() throws on anything but an object, so a plan of another kind is given a null here,
    // which formatTraffic turns into "0 GB".
    const ApiJson traffic = plan_.is_object() ? plan_.value("transfer_enable", ApiJson()) : ApiJson();
    traffic_ = plainTextLabel(plancontent::formatTraffic(traffic) + QStringLiteral(" 流量"), authFont(13),
                              AppColors::textSecondary());
    names->addWidget(traffic_);
    head->addLayout(names, 1);
    auto* headBox = new QWidget;
    headBox->setFixedHeight(PlansS::iconBox);
    headBox->setLayout(head);
    // A layout set on a widget takes the style's margins by default, and those would not fit into
    // the head's fixed height.
    head->setContentsMargins(0, 0, 0, 0);
    column->addWidget(headBox);
    column->addSpacing(16);

    // With one entry or none there is nothing to choose, so chips_ stays empty and chipFade_ null.
    // Otherwise chips_ holds one chip per entry in the same order, and setChosen relies on the
    // equal indexes.
    if (entries_.size() >= 2) {
        column->addWidget(plainTextLabel(QStringLiteral("选择规格"), authFont(12, 500), AppColors::textTertiary()));
        column->addSpacing(8);
        auto* strip = new QScrollArea;
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFixedHeight(PlansS::chipHeight);
        // The card's fill lies beneath, painted by the grid, so the strip, its viewport and its
        // content must leave their backgrounds unpainted.
        strip->setAttribute(Qt::WA_TranslucentBackground);
        strip->viewport()->setAutoFillBackground(false);
        // A press on a chip is a tap at once; the strip scrolls by wheel or touch pad.
        ScrollBehaviorOptions scrolling;
        scrolling.dragWithMouse = false;
        ScrollBehavior::apply(strip, Qt::Horizontal, scrolling);
        auto* chips = new QWidget;
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const plans::PeriodEntry& entry : entries_) {
            auto* chip = new PeriodChip(entry.period);
            // The entry is captured by value, so the signal carries it whole. The chip is not
            // marked here; that waits for setChosen.
            connect(chip, &QAbstractButton::clicked, this, [this, entry] { emit periodChosen(entry); });
            row->addWidget(chip);
            chips_.push_back(chip);
        }
        // Takes up the spare width, so that a few chips stay at the left in their own size.
        row->addStretch(1);
        strip->setWidget(chips);
        chips->setAutoFillBackground(false);  // setWidget turns it on
        chipFade_ = new ChipRowFade(strip);
        column->addWidget(strip);
        column->addSpacing(16);
    }

    price_ = new PriceLine;
    column->addWidget(price_);
    column->addSpacing(12);
    column->addWidget(new PlanFeaturePreview(plancontent::previewOf(plan_)));
    // Spare height goes above the buttons, so they line up at the bottom of cards with and without
    // a chip row.
    column->addStretch(1);
    column->addSpacing(12);

    detail_ = new ServiceButton(QStringLiteral("查看完整权益"), ServiceButton::Look::outlined);
    buy_ = new ServiceButton(QStringLiteral("立即订阅"), ServiceButton::Look::filled);
    // These read highlighted_, not the motion's value: the button changes at once while the box
    // and icon fade.
    buy_->setFillColor([this] { return highlighted_ ? AppColors::primaryAction() : AppColors::surfaceLow(); });
    buy_->setLabelColor([this] { return highlighted_ ? AppColors::onPrimaryAction() : AppColors::textPrimary(); });
    buy_->setBorderColor([this] { return highlighted_ ? AppColors::primaryAction() : AppColors::border(); });
    // A plan without any price cannot be bought: the button says so.
    buy_->setEnabled(!entries_.empty());
    for (ServiceButton* button : {detail_, buy_}) button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(detail_, &QAbstractButton::clicked, this, &PlanCard::detailRequested);
    connect(buy_, &QAbstractButton::clicked, this, &PlanCard::buyRequested);
    column->addWidget(detail_);
    column->addSpacing(10);
    column->addWidget(buy_);
    // Comes last because it uses price_ and chips_; the price stays hidden until a period is set.
    setChosen(std::nullopt);
}

// No entry hides the price and clears every chip. The chip is matched by key alone, so an entry
// that is not among the card's own still shows its price, with no chip filled.
void PlanCard::setChosen(const std::optional<plans::PeriodEntry>& entry) {
    price_->setVisible(entry.has_value());
    // PriceLine is known only in this file, so the header holds it as a QWidget. The cast is valid
    // because the constructor puts nothing else there.
    static_cast<PriceLine*>(price_)->set(entry ? plans::formatPriceWithDecimal(entry->price) : QString(),
                                         entry ? entry->unit : QString());
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const bool chosen = entry && entries_[i].key == entry->key;
        static_cast<PeriodChip*>(chips_[i])->setChosen(chosen);
        // The chosen chip is scrolled into the strip's view.
        if (!chosen) continue;
        // The chip lies in the content widget, inside the viewport, inside the scroll area, so the
        // strip is found by walking up.
        for (QWidget* up = chips_[i]->parentWidget(); up; up = up->parentWidget()) {
            if (auto* strip = qobject_cast<QScrollArea*>(up)) {
                strip->ensureWidgetVisible(chips_[i], 0, 0);
                break;
            }
        }
    }
}

std::pair<bool, bool> PlanCard::chipRowFades() const {
    if (!chipFade_) return {false, false};
    const auto* fade = static_cast<const ChipRowFade*>(chipFade_);
    return {fade->fadesStart(), fade->fadesEnd()};
}

// Asking for the present state again does nothing, with one exception: without animation, a motion
// still running is cut short. After (true, true), a call with (true, false) halfway jumps straight
// to 1.
void PlanCard::setHighlighted(bool highlighted, bool animate) {
    if (highlighted == highlighted_ && (animate || !motion_->isAnimating())) return;
    highlighted_ = highlighted;
    if (!animate) motion_->setValue(highlighted ? 1.0 : 0.0);
    else if (highlighted) motion_->forward();
    else motion_->reverse();
    // highlighted_ has changed already, so the button must be redrawn now, even if the motion has
    // yet to take a step.
    update();
    buy_->update();
    if (parentWidget()) parentWidget()->update();
}

double PlanCard::highlight() const { return motion_->value(); }
QString PlanCard::nameText() const { return name_->text(); }
QString PlanCard::trafficText() const { return traffic_->text(); }

QStringList PlanCard::chipLabels() const {
    QStringList out;
    for (QAbstractButton* chip : chips_) out << chip->text();
    return out;
}

// When labels repeat, the first chip with that label is returned; null when none has it.
QAbstractButton* PlanCard::chip(const QString& period) const {
    for (QAbstractButton* chip : chips_)
        if (chip->text() == period) return chip;
    return nullptr;
}

QString PlanCard::chosenChip() const {
    for (QAbstractButton* chip : chips_)
        if (static_cast<PeriodChip*>(chip)->isChosen()) return chip->text();
    return {};
}

QString PlanCard::priceText() const {
    // isHidden tells only whether the price itself was hidden. isVisible would also be false while
    // the card or its page is not on screen, and a set price would then read as empty.
    return price_->isHidden() ? QString() : static_cast<PriceLine*>(price_)->text();
}

void PlanCard::paintEvent(QPaintEvent*) {
    // The icon box, inverted on the highlighted card.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = Curves::easeOut.transform(highlight());
    const QRectF box(PlansS::cardPadding, PlansS::cardPadding, PlansS::iconBox, PlansS::iconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(AppColors::surfaceLow(), AppColors::textPrimary(), t));
    painter.drawRoundedRect(box, 12, 12);
    // The inset of 11 leaves a 22 wide icon in the 44 wide box. Its colour is blended against the
    // box's, so it stands out at both ends of the motion.
    MaterialIcons::paint(painter, box.adjusted(11, 11, -11, -11), QStringLiteral("diamond"),
                         mix(AppColors::textPrimary(), AppColors::onPrimaryAction(), t));
}

// A plain QWidget ignores a press, which would send it and the following release to the parent.
// Accepting it makes the release arrive here.
void PlanCard::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The tap counts on release and only inside the card, so dragging off before letting go cancels
// it.
void PlanCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

}  // namespace tessarin
