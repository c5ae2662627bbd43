/*
 * Shows the proxy groups as one scrolling list in which a group is a header followed, while
 * unfolded, by rows of cards. New state is turned into a table of pixel offsets, the scroll range
 * is set from that table, and widgets are then placed just for the items in view, reusing the ones
 * that scrolled out. A further header in an overlay box stays at the top for the current group and
 * is pushed up as the next group's header arrives. Headers report folding and locating to the list
 * through callbacks. The table has to match the current state before items are placed or the
 * pinned header is adjusted, as both read their offsets from it.
 */
#include "views/proxies/proxies_list_view.h"

#include "common/animation_controller.h"
#include "common/collections.h"
#include "common/colors.h"
#include "common/curves.h"
#include "common/format.h"
#include "common/measure.h"
#include "common/text_ops.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "providers/actions/proxies_action.h"
#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/delay_test.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/effect.h"
#include "widgets/icon.h"
#include "widgets/null_status.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Creates the shared Measure on first use and keeps it in the global state. A stored one is
// returned as it is, so replacing it after a change of theme or scale is not this function's work.
Measure& proxiesListMeasure() {
    GlobalState& global = globalState();
    if (!global.measure.isSet() || !global.measure.get())
        global.measure.set(std::make_shared<Measure>(currentTheme().text, TextScale::current()));
    return *global.measure.get();
}

// The fold button: a tonal circle around the turning chevron.
class ProxiesListFoldButton final : public QAbstractButton {
public:
    ProxiesListFoldButton(FrameClock* clock, QWidget* parent) : QAbstractButton(parent) {
        icon_ = new CommonExpandIcon(false, this, clock);
        // The icon lets mouse events through, so a click on the chevron reaches the button around
        // it.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
    }
    [[nodiscard]] CommonExpandIcon* icon() const { return icon_; }
    [[nodiscard]] QSize sizeHint() const override {
        // With ap(24) at 24 the side is 32, which leaves 4 pixels around the icon that resizeEvent
        // centres.
        const int side = int(std::lround(NumExt::ap(24) + 8));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& scheme = currentTheme().colors;
        painter.setPen(Qt::NoPen);
        QColor fill = scheme.secondaryContainer;
        // A press wins over a hover when both hold.
        if (isDown() || underMouse())
            fill = stateLayer(fill, scheme.onSecondaryContainer, isDown() ? StateLayerTokens::pressed : StateLayerTokens::hover);
        painter.setBrush(fill);
        // Half a pixel is taken off each side so that the antialiased edge is not cut by the
        // widget's bounds.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void resizeEvent(QResizeEvent*) override {
        const int side = int(std::lround(NumExt::ap(24)));
        icon_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }

private:
    CommonExpandIcon* icon_;
};

// Moves the widgets of `bound` whose key has a slot in view to `kept` and
// returns the others, still shown.
template <typename Key, typename W, typename Slot>
std::vector<W*> leavingWidgets(std::map<Key, W*>& bound, std::map<Key, W*>& kept, const std::vector<Slot>& inView) {
    // Matched entries are erased from `bound` as they are found, so what remains after this loop
    // has no slot in view.
    for (const Slot& slot : inView) {
        if (auto it = bound.find(slot.key); it != bound.end()) {
            kept[slot.key] = it->second;
            bound.erase(it);
        }
    }
    std::vector<W*> leaving;
    for (const auto& [key, widget] : bound) leaving.push_back(widget);
    // The caller fills its map again once every slot has a widget, so no stale entry may stay
    // behind.
    bound.clear();
    return leaving;
}

// A widget to reuse: one still showing from `shown` first, else a hidden one
// from `hidden`; null when both are empty.
template <typename W>
W* takeLast(std::vector<W*>& shown, std::vector<W*>& hidden) {
    // The widget is taken out of its pool, so two slots can't be given the same one.
    for (std::vector<W*>* from : {&shown, &hidden}) {
        if (!from->empty()) {
            W* widget = from->back();
            from->pop_back();
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

// The 4 is the space paintEvent leaves between the two text lines; the rest is room around them.
// Line heights of 24 and 20 give 24 + 20 + 4 + 20 + 2 = 70.
double listHeaderHeight(Measure& measure) {
    return measure.titleMediumHeight() + 20 + 4 + measure.bodyMediumHeight() + 2;
}

double listHeaderHeight() {
    return listHeaderHeight(proxiesListMeasure());
}

// --- the extent table ---------------------------------------------------------------------

namespace {
constexpr double kItemGap = 8;
}  // namespace

// Walks the groups once, keeping a running pixel offset and a running item number, so later
// lookups need a search over groups and not over items. With a header of 70, cards of 60, 2
// columns and 5 proxies, an unfolded group has 3 rows, takes 70 + 8 + 3 * 68 = 282 pixels and
// counts 8 items.
ProxiesListLayout ProxiesListLayout::build(const std::vector<Group>& groups, const std::set<std::string>& unfolded,
                                           int columns, double headerHeight, double itemHeight) {
    ProxiesListLayout out;
    // At least one column, as the row count divides by it.
    const std::size_t cols = std::size_t(std::max(1, columns));
    out.headerHeight = headerHeight;
    out.itemHeight = itemHeight;
    out.headerOffsets.reserve(groups.size());
    out.firstItems.reserve(groups.size() + 1);
    out.rows.reserve(groups.size());
    double sum = 0;
    int items = 0;
    for (const Group& group : groups) {
        // Rounds up so that a part-filled last row counts; a folded group has no rows.
        const int rows = unfolded.count(group.name) ? int((group.all.size() + cols - 1) / cols) : 0;
        out.headerOffsets.push_back(sum);
        out.firstItems.push_back(items);
        out.rows.push_back(rows);
        sum += headerHeight + kItemGap + double(rows) * (itemHeight + kItemGap);
        // A header and its gap, then a row and its gap for each row. groupOfItem, item, start and
        // itemAt rely on this order.
        items += 2 + 2 * rows;
    }
    // One entry more than there are groups closes the last group's span of items.
    out.firstItems.push_back(items);
    out.total = sum;
    return out;
}

// Finds the last group whose first item is not after `i`. The closing entry is left out of the
// search, so `firstItems` must not be empty. With {0, 8, 10}, item 7 is in group 0 and item 8 in
// group 1.
int ProxiesListLayout::groupOfItem(int i) const {
    return int(std::upper_bound(firstItems.begin(), firstItems.end() - 1, i) - firstItems.begin()) - 1;
}

// Within a group, 0 is the header and 1 its gap; from 2 on, even numbers are rows and odd ones the
// gap below them. Local item 5 is the gap under row 1.
ProxiesListLayout::Item ProxiesListLayout::item(int i) const {
    const int g = groupOfItem(i);
    const int local = i - firstItems[std::size_t(g)];
    if (local == 0) return {Kind::header, g, 0};
    if (local == 1) return {Kind::gap, g, 0};
    const int row = (local - 2) / 2;
    return {(local - 2) % 2 ? Kind::gap : Kind::row, g, row};
}

// Computes the position from the group's offset, without adding up earlier items. With a header of
// 70 and cards of 60 in a group at 0, local item 4 is row 1 at 70 + 8 + 68 = 146, and the gap
// after it starts at 206.
double ProxiesListLayout::start(int i) const {
    const int g = groupOfItem(i);
    const int local = i - firstItems[std::size_t(g)];
    const double top = headerOffsets[std::size_t(g)];
    if (local == 0) return top;
    if (local == 1) return top + headerHeight;
    const int row = (local - 2) / 2;
    const double rowTop = top + headerHeight + kItemGap + double(row) * (itemHeight + kItemGap);
    return (local - 2) % 2 ? rowTop + itemHeight : rowTop;
}

double ProxiesListLayout::extentOf(int i) const {
    switch (item(i).kind) {
        case Kind::header: return headerHeight;
        case Kind::row: return itemHeight;
        case Kind::gap: break;
    }
    return kItemGap;
}

// The inverse of start: gives the item covering an offset, -1 for an empty list or a negative
// offset, and the last item for an offset past the end.
int ProxiesListLayout::itemAt(double offset) const {
    const int count = itemCount();
    if (count == 0 || offset < 0) return -1;
    const auto it = std::upper_bound(headerOffsets.begin(), headerOffsets.end(), offset);
    const int g = std::max(0, int(it - headerOffsets.begin()) - 1);
    const double into = offset - headerOffsets[std::size_t(g)];
    int local = 0;
    // Below the header and its gap, rows repeat at a fixed step. With a header of 70 and cards of
    // 60, 150 into the group is 72 into the rows; the step is 68, so it is row 1, 4 pixels down,
    // hence local item 4.
    if (into >= headerHeight + kItemGap) {
        const double step = itemHeight + kItemGap;
        const double inRows = into - headerHeight - kItemGap;
        auto row = std::int64_t(std::floor(inRows / step));
        // The division may land one row off at a row's very edge.
        if (row > 0 && inRows < double(row) * step) --row;
        else if (inRows >= double(row + 1) * step) ++row;
        // For a folded group the branch below gives 2 * 0 + 1 = 1, the gap under its header.
        const int rowCount = rows[std::size_t(g)];
        if (row >= rowCount) {
            local = 2 * rowCount + 1;  // past the segment's end: its last gap
        } else {
            local = 2 + 2 * int(row) + (inRows - double(row) * step < itemHeight ? 0 : 1);
        }
    } else if (into >= headerHeight) {
        local = 1;
    }
    return std::min(count - 1, firstItems[std::size_t(g)] + local);
}

// Finds the group to pin at scroll offset `x` and how far the next header has pushed it up. With
// the next header at 282 and a height of 70, the push begins after 204: an offset of 224 gives 20.
// At 282 the condition no longer holds and the push is 0 again.
ProxiesListHeaderSelectorState pinnedHeaderState(const std::vector<double>& headerOffsets, double x,
                                                 double headerHeight) {
    const int index = DoubleListExt::findInterval(headerOffsets, x);
    double push = 0;
    if (index >= 0 && index + 1 < int(headerOffsets.size())) {
        const double next = headerOffsets[std::size_t(index) + 1];
        // The 8 keeps the usual gap between the two headers while one pushes the other.
        const double start = next - headerHeight - 8;
        if (start < x && x < next) push = x - start;
    }
    return {std::max(0.0, push), index};
}

// --- the header -----------------------------------------------------------------------

ProxiesListHeader::ProxiesListHeader(StateContainer& container, Callbacks callbacks, QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), callbacks_(std::move(callbacks)), clock_(clock) {
    // delayTestGroup uses the set without a null check, so a header made without one gets its own.
    if (!callbacks_.testing) callbacks_.testing = std::make_shared<std::set<std::string>>();
    setCursor(Qt::PointingHandCursor);
    locate_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("adjust"), this);
    test_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("network_ping"), this);
    auto* fold = new ProxiesListFoldButton(clock, this);
    fold_ = fold;
    expand_ = fold->icon();
    target_ = new CommonTargetIcon(QString(), this);
    // Clicks on the group's icon go to the header itself, which folds or unfolds the group.
    target_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(locate_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onLocate) callbacks_.onLocate(group_.name);
    });
    connect(test_, &QAbstractButton::clicked, this, [this] { (void)delayTestGroup(); });
    connect(fold_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onChange) callbacks_.onChange(group_.name);
    });
    // The style decides iconRect, which the icon's geometry and the left edge of the text both
    // follow, so children are placed again as well as repainted.
    container_.watch(this, select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.iconStyle; }),
                     [this](ProxiesIconStyle style) {
                         iconStyle_ = style;
                         placeChildren();
                         update();
                     });
}

// Called at each placement, during scrolling too, on a header that may have shown another group.
// Costlier steps therefore run only when the group, its fold state or its icon has changed.
void ProxiesListHeader::bind(const Group& group, bool unfolded) {
    // Groups are told apart by name. `bound_` makes the first call count as a new group even if
    // its name equals the initial one.
    const bool sameGroup = bound_ && group.name == group_.name;
    if (!sameGroup) {
        // A press belongs to the group it was made on: rebound while the
        // button is held (a scroll under the pointer), a release does nothing.
        pressedGroup_.reset();
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{locate_, test_, fold_})
            button->setDown(false);
    }
    bound_ = true;
    group_.name = group.name;
    group_.type = group.type;
    group_.icon = group.icon;
    group_.testUrl = group.testUrl;
    group_.all = group.all;
    // The fold state decides which buttons are visible, so the children are placed again when it
    // changes.
    if (unfolded != unfolded_ || !sameGroup) {
        unfolded_ = unfolded;
        expand_->setExpanded(unfolded);
        placeChildren();
    }
    if (target_->src() != QString::fromStdString(group_.icon)) target_->setSrc(QString::fromStdString(group_.icon));
    // The selected name is listened to per group, so the subscription is replaced with the group.
    // Firing at once fills in the new group's selection, so the former one's name does not stay on
    // the second line.
    if (!sameGroup) {
        selectedSub_ = container_.listen(
            selectedProxyNameProvider(group_.name),
            [this](const auto&, const std::optional<std::string>& name) {
                selected_ = QString::fromStdString(std::string(trimAscii(name.value_or(""))));
                update();
            },
            Fire::immediately);
    }
    update();
}

std::string ProxiesListHeader::groupType() const {
    return std::string(enumName(group_.type));
}

// The square kept for the icon, or an empty rectangle for no icon, which placeChildren and
// paintEvent test for. With a row height of 40 and ap(8) at 8, the `icon` style gives a side of 32
// placed 4 lower, while `standard` fills the full 40.
QRectF ProxiesListHeader::iconRect() const {
    const auto& style = ProxiesListView::kStyle;
    const double rowHeight = height() - 2 * style.headerPadV;
    switch (iconStyle_) {
        case ProxiesIconStyle::none: return {};
        case ProxiesIconStyle::standard: return {style.headerPadH, style.headerPadV, rowHeight, rowHeight};
        case ProxiesIconStyle::icon: {
            const double side = std::max(0.0, rowHeight - NumExt::ap(8));
            return {style.headerPadH, style.headerPadV + (rowHeight - side) / 2, side, side};
        }
    }
    return {};
}

// Works from the right edge inwards: `right` is the edge still free after each button. The order
// on screen is locate, test, fold, with the first two shown only while unfolded.
void ProxiesListHeader::placeChildren() {
    const auto& style = ProxiesListView::kStyle;
    const QSize foldSize = fold_->sizeHint();
    int right = width() - int(style.headerPadH);
    fold_->setGeometry(right - foldSize.width(), (height() - foldSize.height()) / 2, foldSize.width(), foldSize.height());
    right -= foldSize.width() + 6;
    locate_->setVisible(unfolded_);
    test_->setVisible(unfolded_);
    if (unfolded_) {
        const QSize testSize = test_->sizeHint();
        test_->setGeometry(right - testSize.width(), (height() - testSize.height()) / 2, testSize.width(), testSize.height());
        right -= testSize.width() + 2;
        const QSize locateSize = locate_->sizeHint();
        locate_->setGeometry(right - locateSize.width(), (height() - locateSize.height()) / 2, locateSize.width(),
                             locateSize.height());
    }
    const QRectF icon = iconRect();
    target_->setVisible(!icon.isEmpty());
    if (!icon.isEmpty()) {
        // In the standard style the icon sits inside the square that paintEvent fills, so it is
        // inset by some space.
        const double inset = iconStyle_ == ProxiesIconStyle::standard ? NumExt::ap(6) : 0;
        target_->setGeometry(icon.adjusted(inset, inset, -inset, -inset).toRect());
    }
}

void ProxiesListHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ProxiesListHeader::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    const auto& style = ProxiesListView::kStyle;
    const double scale = TextScale::current();
    Measure& measure = proxiesListMeasure();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = NumExt::ap(style.headerRadius);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(card, cardBackground(CardLook{CommonCardType::filled, false, false}, theme.colors));

    const QRectF icon = iconRect();
    if (iconStyle_ == ProxiesIconStyle::standard) {
        QPainterPath square;
        square.addRoundedRect(icon, style.iconRadius, style.iconRadius);
        const QColor fill =
            theme.colors.secondaryContainer.isValid() ? theme.colors.secondaryContainer : theme.colors.secondary;
        painter.fillPath(square, fill);
    }
    double left = style.headerPadH + (icon.isEmpty() ? 0 : icon.width() + style.iconGap);
    // The text ends before the fold button or, while unfolded, before locate, the leftmost button.
    // This reads geometry set by placeChildren, which must have run for the current fold state.
    double right = width() - style.headerPadH - fold_->width() - 6;
    if (unfolded_) right = std::min(right, double(locate_->x()) - 4);
    // A narrow header can leave no room, and the width must not turn negative.
    const double width = std::max(0.0, right - left);
    const double titleLine = measure.titleMediumHeight();
    const double bodyLine = measure.bodyMediumHeight();
    // Centres the two lines with the 4 pixels between them as one block.
    double y = (height() - (titleLine + 4 + bodyLine)) / 2;
    painter.setPen(theme.colors.onSurface);
    drawLimitedText(painter, QRectF(left, y, width, titleLine), QString::fromStdString(group_.name),
                    theme.text.titleMedium.font(scale), titleLine, 1, true);
    y += titleLine + 4;
    QString line = QString::fromStdString(groupType());
    if (!selected_.isEmpty()) line += QStringLiteral(" · ") + selected_;
    painter.setPen(ColorExtension::opacity80(theme.colors.onSurface));
    drawLimitedText(painter, QRectF(left, y, width, bodyLine), line, theme.text.labelMedium.font(scale), bodyLine, 1,
                    true);
}

void ProxiesListHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedGroup_ = group_.name;
    QWidget::mousePressEvent(event);
}

void ProxiesListHeader::mouseReleaseEvent(QMouseEvent* event) {
    // An empty `pressedGroup_` equals no name, so a release counts only after a left press on this
    // same group. It is cleared first, so that each press is used once at most.
    const bool pressedHere = pressedGroup_ == group_.name;
    pressedGroup_.reset();
    if (event->button() == Qt::LeftButton && pressedHere && rect().contains(event->position().toPoint()) &&
        callbacks_.onChange)
        callbacks_.onChange(group_.name);
}

QFuture<void> ProxiesListHeader::delayTestGroup() {
    // Copied because the header may show another group before the test ends; the continuation uses
    // this name and the shared set, not the header.
    const std::string name = group_.name;
    // The set works as a lock by group name: a second request during a test finds the name there
    // and gets a finished future without starting another test.
    if (!callbacks_.testing->insert(name).second) return QtFuture::makeReadyFuture();
    // Unlocked when the test ends, whether or not this header still shows the group.
    return delayTest(container_, group_.all, group_.testUrl)
        .then(QtFuture::Launch::Sync, [testing = callbacks_.testing, name] { testing->erase(name); });
}

// --- the list ---------------------------------------------------------------------------

ProxiesListView::ProxiesListView(StateContainer& container, QWidget* parent, FrameClock* clock)
    : QAbstractScrollArea(parent), container_(container), clock_(clock ? clock : &FrameClock::current()),
      scroller_(new AnimationController(std::chrono::milliseconds(300), this, clock_)),
      delays_(new SharedDelays(container, this)), alive_(std::make_shared<bool>(true)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The application's thin bar and drag scrolling, not the platform's bar.
    ScrollBehavior::apply(this, Qt::Vertical);
    verticalScrollBar()->setSingleStep(48);

    // The box is opaque so that cards scrolling beneath the pinned header don't show through, and
    // the header sits inside it so that both move together.
    overlayBox_ = new QWidget(viewport());
    overlayBox_->setAutoFillBackground(true);
    overlay_ = new ProxiesListHeader(container_, callbacks(), overlayBox_, clock_);
    overlayBox_->hide();
    warmProxyCardFacesSoon(viewport());

    // Blends between the two ends set by scrollToGroupSelected. From 100 to 500, a curve value of
    // 0.25 gives 200.
    connect(scroller_, &AnimationController::valueChanged, this, [this](double t) {
        jumpTo(scrollFrom_ + (scrollTo_ - scrollFrom_) * Curves::easeIn.transform(t));
    });
    container_.watch(this, proxiesListStateProvider,
                     [this](const ProxiesListState& state) { setState(state); });
    // A new text scale changes the measured heights but not the state, so the last state is
    // applied again to rebuild the table.
    container_.listen(this, select(themeSettingProvider, [](const ThemeProps& p) { return p.textScale; }),
                      [this](const auto&, const auto&) {
                          if (state_) setState(*state_);
                      });
    // The weak pointer expires with the list, so the queued call can tell whether the list still
    // exists before touching it.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired()) adjustHeader();
    });
}

ProxiesListView::~ProxiesListView() {
    *alive_ = false;
}

// Headers made by the list share `testing_`, so a group under test is locked in its list header
// and in the pinned one alike. The callbacks hold a bare `this`, which works because the headers
// are children of the viewport and go with the list.
ProxiesListHeader::Callbacks ProxiesListView::callbacks() {
    return {[this](const std::string& name) { handleChange(name); },
            [this](const std::string& name) { scrollToGroupSelected(name); }, testing_};
}

void ProxiesListView::setState(const ProxiesListState& state) {
    state_ = std::make_shared<const ProxiesListState>(state);
    rebuildTable();
}

// The order matters: the table is built from the two heights, and relayout reads the table.
void ProxiesListView::rebuildTable() {
    Measure& measure = proxiesListMeasure();
    headerHeight_ = listHeaderHeight(measure);
    itemHeight_ = state_ ? getItemHeight(state_->proxyCardType, measure) : 0;
    if (state_)
        layout_ = ProxiesListLayout::build(state_->groups, state_->currentUnfoldSet, int(state_->columns),
                                           headerHeight_, itemHeight_);
    else
        layout_ = {};
    const bool empty = !state_ || state_->groups.empty();
    // Made when first needed, as the tabs' own.
    if (empty && !empty_) {
        const AppLocalizations texts;
        empty_ = new NullStatus(texts.nullTip(texts.proxies()), proxyEmptyIllustration(), viewport());
    }
    if (empty_) empty_->setVisible(empty);
    relayout();
}

int ProxiesListView::scrollOffset() const {
    return verticalScrollBar()->value();
}

int ProxiesListView::maxScroll() const {
    return verticalScrollBar()->maximum();
}

// Sets the offset within the scroll range. The bar reports a change only if its value differs, so
// the items and the pinned header are also placed here directly.
void ProxiesListView::jumpTo(double offset) {
    verticalScrollBar()->setValue(std::clamp(int(std::lround(offset)), 0, maxScroll()));
    placeItems();
    adjustHeader();
}

void ProxiesListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The distances are not used, as placeItems computes each position anew from the bar's value.
void ProxiesListView::scrollContentsBy(int, int) {
    if (relayingOut_) return;  // relayout places the items itself
    placeItems();
    adjustHeader();
}

void ProxiesListView::relayout() {
    // Padding is added above and below the table's extent. An empty list has no extent and so
    // cannot scroll.
    const double content = (state_ && !state_->groups.empty()) ? layout_.extent() + 2 * kStyle.padding : 0;
    QScrollBar* bar = verticalScrollBar();
    // The bar's signals stay on: the scroll area shows or hides the bar when
    // its range changes.
    relayingOut_ = true;
    bar->setPageStep(viewport()->height());
    // Rounded up so the last pixel can be reached: 1000.2 of content in a view of 600 gives a
    // maximum of 401. If the content has shrunk, the bar may pull its value back here, which is
    // why items are placed afterwards.
    bar->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
    relayingOut_ = false;
    if (empty_) empty_->setGeometry(viewport()->rect());
    placeItems();
    adjustHeader();
}

// Works in two steps: it collects the rectangles of the headers and cards in view, then gives each
// a widget. Work depends on what is visible and not on the number of proxies.
void ProxiesListView::placeItems() {
    // What is in view: headers by group, cards by (group, proxy index).
    struct HeaderSlot {
        int key;  // the group
        QRect rect;
    };
    struct CardSlot {
        // Keys are positions, not names, so after a state change the same key may stand for
        // another group or proxy.
        std::pair<int, std::size_t> key;
        QRect rect;
    };
    std::vector<HeaderSlot> headerSlots;
    std::vector<CardSlot> cardSlots;
    if (state_ && !state_->groups.empty()) {
        // The table starts below the top padding, so at scroll 0 this is negative; the lookup
        // below clamps it to 0.
        const double top = scrollOffset() - kStyle.padding;
        const double bottom = top + viewport()->height();
        const int cols = std::max(1, int(state_->columns));
        // For a width of 300, a gap of 8 and 2 columns, a cell comes to (300 - 8) / 2 = 146.
        const double width = viewport()->width() - 2 * kStyle.padding;
        // Every cell as wide as in a full row, the last row's too.
        const double cell = std::max(0.0, (width - kStyle.gap * (cols - 1)) / cols);
        int i = std::max(0, layout_.itemAt(std::max(0.0, top)));
        // Items come in order of position, so the first one starting at or below the bottom ends
        // the search. Gaps take no widget.
        for (; i < layout_.itemCount() && layout_.start(i) < bottom; ++i) {
            const ProxiesListLayout::Item item = layout_.item(i);
            // Turns a table position into a viewport one, adding the padding and taking off the
            // scroll.
            const double y = kStyle.padding + layout_.start(i) - scrollOffset();
            if (item.kind == ProxiesListLayout::Kind::header) {
                headerSlots.push_back({item.group, QRectF(kStyle.padding, y, width, headerHeight_).toRect()});
            } else if (item.kind == ProxiesListLayout::Kind::row) {
                const Group& group = state_->groups[std::size_t(item.group)];
                // Row 2 of 5 proxies in 2 columns runs from 4 to min(5, 6) = 5, a single card.
                const std::size_t from = std::size_t(item.row) * std::size_t(cols);
                const std::size_t to = std::min(group.all.size(), from + std::size_t(cols));
                for (std::size_t p = from; p < to; ++p) {
                    const double x = kStyle.padding + double(p - from) * (cell + kStyle.gap);
                    cardSlots.push_back({{item.group, p}, QRectF(x, y, cell, itemHeight_).toRect()});
                }
            }
        }
    }

    // Items still in view keep their binding. The ones that left are rebound
    // where they stand, as hiding a widget and showing another costs more than
    // moving one; only what is left over waits, hidden, to be reused.
    std::map<int, ProxiesListHeader*> keepHeaders;
    std::vector<ProxiesListHeader*> leavingHeaders = leavingWidgets(headers_, keepHeaders, headerSlots);
    for (const HeaderSlot& slot : headerSlots) {
        // A reference into the map: a new key starts as null, and filling it in stores the widget
        // for the next placement.
        ProxiesListHeader*& header = keepHeaders[slot.key];
        if (!header) header = takeLast(leavingHeaders, spareHeaders_);
        if (!header) header = new ProxiesListHeader(container_, callbacks(), viewport(), clock_);
        const Group& group = state_->groups[std::size_t(slot.key)];
        // Kept headers are bound too, since the group at their index, or its fold state, may have
        // changed.
        header->bind(group, state_->currentUnfoldSet.count(group.name) > 0);
        header->setGeometry(slot.rect);
        header->show();
    }

    std::map<std::pair<int, std::size_t>, ProxyCard*> keepCards;
    std::vector<ProxyCard*> leavingCards = leavingWidgets(cards_, keepCards, cardSlots);
    for (const CardSlot& slot : cardSlots) {
        const Group& group = state_->groups[std::size_t(slot.key.first)];
        // Built before the card is chosen, as a new card needs it for its constructor and every
        // card is then bound to it.
        ProxyCardData data{group.name, group.all[slot.key.second], group.type, state_->proxyCardType, group.testUrl};
        ProxyCard*& card = keepCards[slot.key];
        if (!card) card = takeLast(leavingCards, spareCards_);
        if (!card) {
            card = new ProxyCard(container_, data, viewport(), clock_);
            // A card gets the list's one SharedDelays when it is made, and keeps it through later
            // bindings.
            card->shareDelays(delays_);
        }
        card->bind(std::move(data));
        card->setGeometry(slot.rect);
        card->show();
    }

    for (ProxiesListHeader* header : leavingHeaders) {
        header->hide();
        spareHeaders_.push_back(header);
    }
    for (ProxyCard* card : leavingCards) {
        card->hide();
        spareCards_.push_back(card);
    }
    // leavingWidgets emptied both maps, so these now hold exactly the widgets in view.
    headers_ = std::move(keepHeaders);
    cards_ = std::move(keepCards);
    // New widgets are stacked above their siblings, so the pinned header has to be raised over
    // them again.
    overlayBox_->raise();
}

void ProxiesListView::adjustHeader() {
    if (!state_) {
        pinned_.reset();
        overlayBox_->hide();
        return;
    }
    // The plain scroll offset is used, without padding: when a group's offset equals it, the
    // group's own header stands at the top padding, just where the pinned one is drawn, so the
    // change is not visible.
    const ProxiesListHeaderSelectorState state = pinnedHeaderState(layout_.headerOffsets, scrollOffset(), headerHeight_);
    pinned_ = state;
    std::int64_t index = state.currentIndex;
    // The index comes from the table, so it is checked against the state's groups before use.
    if (index >= std::int64_t(state_->groups.size())) index = 0;
    if (index < 0 || state_->groups.empty()) {
        overlayBox_->hide();
        return;
    }
    const Group& group = state_->groups[std::size_t(index)];
    // The box also covers the padding above the header and a strip below it, where cards would
    // otherwise show.
    const double boxHeight = kStyle.padding + headerHeight_ + kStyle.overlayBottom;
    // Set at each adjustment, so a changed theme colour is picked up.
    QPalette palette = overlayBox_->palette();
    palette.setColor(QPalette::Window, currentTheme().colors.surface);
    overlayBox_->setPalette(palette);
    // A push of 20 puts the top of the box at -20, so it slides out as the next header comes in.
    overlayBox_->setGeometry(QRectF(0, -state.offset, viewport()->width(), boxHeight).toRect());
    overlay_->bind(group, state_->currentUnfoldSet.count(group.name) > 0);
    overlay_->setGeometry(QRectF(kStyle.padding, kStyle.padding, viewport()->width() - 2 * kStyle.padding,
                                 headerHeight_).toRect());
    overlayBox_->show();
    overlayBox_->raise();
}

// Gives 0, the top of the list, when there is nothing to scroll or no state; an unknown name falls
// back to the first group.
double ProxiesListView::groupOffset(const std::string& groupName) const {
    if (maxScroll() == 0 || !state_ || layout_.headerOffsets.empty()) return 0;
    const auto& groups = state_->groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == groupName; });
    const std::size_t index = it == groups.end() ? 0 : std::size_t(it - groups.begin());
    return layout_.headerOffsets[index];
}

// Does nothing if the header is wholly in view, else scrolls to the nearer edge. In a view of 500
// to 1100, a header from 1080 to 1150 is nearer the bottom and gives 1150 - 600 + 24 = 574,
// leaving 24 below it. One from 460 to 530 goes to the top, at 460.
void ProxiesListView::autoScrollToGroup(const std::string& groupName) {
    const double top = groupOffset(groupName);
    const double bottom = top + headerHeight_;
    const double viewTop = scrollOffset();
    const double viewHeight = viewport()->height();
    const double viewBottom = viewTop + viewHeight;
    if (top >= viewTop && bottom <= viewBottom) return;
    double target = top;
    if (bottom > viewTop && (top >= viewBottom || std::abs(bottom - viewTop) >= std::abs(viewBottom - top)))
        target = bottom - viewHeight + 24;
    // A running scroll animation would overwrite the jump at its next step.
    scroller_->stop();
    jumpTo(target);
}

void ProxiesListView::handleChange(const std::string& groupName) {
    // The offset from the present table stays right after the change, as a header's position
    // depends only on the groups before it and not on its own rows.
    autoScrollToGroup(groupName);
    const auto profile = container_.read(currentProfileProvider);
    if (profile) {
        // A copy is changed and handed to the action. The list's own table is not touched here but
        // follows when new state arrives.
        OrderedSet<std::string> unfold = profile->unfoldSet;
        if (unfold.contains(groupName)) unfold.remove(groupName);
        else unfold.insert(groupName);
        container_.holder(proxiesActionProvider).updateCurrentUnfoldSet(unfold);
    }
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired()) adjustHeader();
    });
}

// Starts an animated scroll to the group's selected card. A group not found leaves the member list
// empty.
void ProxiesListView::scrollToGroupSelected(const std::string& groupName) {
    ProxyMembers proxies;
    if (state_) {
        const auto& groups = state_->groups;
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == groupName; });
        if (it != groups.end()) proxies = it->all;
    }
    const double target = groupOffset(groupName) + 8 + getScrollToSelectedOffset(container_, groupName, proxies);
    // Both ends are set before the controller is reset, because its value handler reads them.
    scrollFrom_ = scrollOffset();
    // Clamped here so that the animation runs over the distance really available and does not stop
    // short at the range's end.
    scrollTo_ = std::clamp(target, 0.0, double(maxScroll()));
    scroller_->setValue(0);
    scroller_->forward();
}

// Cards now in view, ordered by group and then by proxy index; the hidden spares are left out.
std::vector<ProxyCard*> ProxiesListView::liveCards() const {
    std::vector<ProxyCard*> out;
    for (const auto& [key, card] : cards_) out.push_back(card);
    return out;
}

// In group order, without the pinned header, which is not kept in this map.
std::vector<ProxiesListHeader*> ProxiesListView::liveHeaders() const {
    std::vector<ProxiesListHeader*> out;
    for (const auto& [index, header] : headers_) out.push_back(header);
    return out;
}

// Counts hidden spares as well as bound widgets; the added 1 is the pinned header.
int ProxiesListView::liveWidgetCount() const {
    return int(cards_.size() + headers_.size() + spareCards_.size() + spareHeaders_.size()) + 1;
}

}  // namespace tessarin
