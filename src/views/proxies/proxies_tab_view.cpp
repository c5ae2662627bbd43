/*
 * Shows one group of proxies at a time under a strip of tabs, with a button that opens a sheet of
 * all groups when the tabs do not fit. The names of the tabs and the contents of the groups arrive
 * through two subscriptions; both lead to showGroupAt, which looks up the name at the current
 * index among the groups and hands the match to the grid. A tab press or a choice in the sheet
 * goes through selectTab and stores the group at once, while a rebuilt list of names stores it
 * from a timer. An unset index_ means there are no tabs, and the empty state takes the place of
 * strip and grid.
 */
#include "views/proxies/proxies_tab_view.h"

#include "l10n/l10n.h"
#include "pages/sheet.h"
#include "providers/actions/proxies_action.h"
#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "common/text_scale.h"
#include "views/proxies/delay_test.h"
#include "views/proxies/proxy_grid.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/item_list_layout.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Used for measuring as well as painting the labels; with two different fonts the text would no
// longer fit the computed tabs.
QFont proxyTabFont() {
    return currentTheme().text.titleSmall.font(TextScale::current());
}

// Cards that wrap into centred lines, 8 apart both ways.
class ProxyGroupWrap final : public ItemListLayout {
public:
    explicit ProxyGroupWrap(QWidget* parent) : ItemListLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Runs the same line breaking as setGeometry without moving anything, so the height asked for
    // is the height later used.
    [[nodiscard]] int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // One line of every card: the sheet takes as much width as it may.
    [[nodiscard]] QSize sizeHint() const override {
        // The gap is added only once the line has some width: cards 100 and 60 wide give 100 + 8 +
        // 60 = 168.
        QSize line;
        for (auto* item : items()) {
            const QSize hint = item->sizeHint();
            line = QSize(line.width() + (line.width() ? 8 : 0) + hint.width(), std::max(line.height(), hint.height()));
        }
        return line.expandedTo(minimumSize());
    }
    [[nodiscard]] QSize minimumSize() const override {
        // The largest minimum of a single card is enough, because wrapping can put each card on a
        // line of its own.
        QSize size;
        for (auto* item : items()) size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Fills lines greedily and returns the height they take. In a width of 200, cards of 90, 90
    // and 50 make a first line of 90 + 8 + 90 = 188, since adding 8 + 50 would reach 246; that
    // line starts at (200 - 188) / 2 = 6 and the third card is centred below it.
    int arrange(const QRect& rect, bool place) const {
        constexpr int gap = 8;
        const auto& all = items();
        int y = rect.y();
        std::size_t i = 0;
        while (i < all.size()) {
            // One line: as many items as fit.
            std::size_t end = i;
            int width = 0, height = 0;
            while (end < all.size()) {
                const QSize hint = all[end]->sizeHint();
                const int next = width + (end > i ? gap : 0) + hint.width();
                // The first card of a line is taken however wide it is. Without that test a card
                // wider than the rectangle would leave end at i and the outer loop would not
                // advance.
                if (end > i && next > rect.width()) break;
                width = next;
                height = std::max(height, hint.height());
                ++end;
            }
            if (place) {
                // Only a single oversized card makes the line wider than the rectangle; it then
                // starts at the left edge and is cut to the available width below.
                int x = rect.x() + std::max(0, (rect.width() - width) / 2);
                for (std::size_t k = i; k < end; ++k) {
                    const QSize hint = all[k]->sizeHint();
                    all[k]->setGeometry(QRect(QPoint(x, y), QSize(std::min(hint.width(), rect.width()), hint.height())));
                    x += hint.width() + gap;
                }
            }
            y += height + gap;
            i = end;
        }
        // Each line added a gap after itself, so the last one is taken off. With no cards the sum
        // is -8, which becomes 0.
        return std::max(0, y - rect.y() - gap);
    }
};

// The more button's ground: from the surface colour at alpha 15 to the full
// surface colour within the first tenth.
class ProxyTabMoreFade final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient fade(0, 0, width(), 0);
        QColor start = currentTheme().colors.surface;
        start.setAlpha(ProxyTabStrip::kStyle.gradientAlpha);
        fade.setColorAt(0, start);
        fade.setColorAt(0.1, currentTheme().colors.surface);
        fade.setColorAt(1, currentTheme().colors.surface);
        painter.fillRect(rect(), fade);
    }
};

}  // namespace

// Empty both without a profile and with a profile that has no current group; callers cannot tell
// the two apart.
std::optional<std::string> getCurrentGroupName(StateContainer& container) {
    const auto profile = container.read(currentProfileProvider);
    return profile ? profile->currentGroupName : std::nullopt;
}

// --- the strip --------------------------------------------------------------------------

ProxyTabRow::ProxyTabRow(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The selected index is left as it was, so whoever changes the names has to set the index
// afterwards.
void ProxyTabRow::setNames(const std::vector<std::string>& names) {
    labels_.clear();
    labels_.reserve(names.size());
    for (const auto& name : names) labels_.push_back(QString::fromStdString(name));
    measure();
}

void ProxyTabRow::setRightPadding(double padding) {
    if (padding == rightPadding_) return;
    rightPadding_ = padding;
    // Only the row's end moves: the labels keep their places, and measuring
    // them again costs as much as the first time (every label shaped).
    resizeToLabels();
}

void ProxyTabRow::measure() {
    const QFontMetricsF metrics(proxyTabFont());
    const auto& style = ProxyTabStrip::kStyle;
    // The edges of the tabs, one more than there are labels: entry i is the left of tab i and
    // entry i + 1 its right. The last entry is the end of the tabs without the right padding.
    lefts_.assign(1, style.sidePadding);
    for (const QString& label : labels_)
        lefts_.push_back(lefts_.back() + std::ceil(metrics.horizontalAdvance(label)) + 2 * style.labelPadding);
    resizeToLabels();
}

void ProxyTabRow::resizeToLabels() {
    updateGeometry();
    // The scroll area does not size this widget, so it must take its new size itself; otherwise
    // the scroll range would stay that of the old labels.
    resize(sizeHint());
    update();
}

void ProxyTabRow::setCurrentIndex(int index) {
    if (index == current_) return;
    current_ = index;
    update();
}

// An index out of range gives a null rectangle, which the strip's setCurrentIndex relies on to
// skip scrolling.
QRectF ProxyTabRow::tabRect(int index) const {
    if (index < 0 || index >= count()) return {};
    return {lefts_[std::size_t(index)], 0, lefts_[std::size_t(index) + 1] - lefts_[std::size_t(index)],
            ProxyTabStrip::kStyle.tabHeight};
}

QSize ProxyTabRow::sizeHint() const {
    const double right = lefts_.empty() ? 0 : lefts_.back();
    return {int(std::ceil(right + rightPadding_)), int(ProxyTabStrip::kStyle.tabHeight)};
}

void ProxyTabRow::paintEvent(QPaintEvent* event) {
    const Theme& theme = currentTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(proxyTabFont());
    const QRect dirty = event->rect();
    const auto& style = ProxyTabStrip::kStyle;
    for (int i = 0; i < count(); ++i) {
        const QRectF tab = tabRect(i);
        // Tabs outside the area to repaint are skipped, so scrolling a long row draws only the
        // labels that come into view.
        if (tab.right() < dirty.left() || tab.left() > dirty.right()) continue;
        const bool selected = i == current_;
        painter.setPen(selected ? theme.colors.primary : theme.colors.onSurfaceVariant);
        painter.drawText(tab, Qt::AlignCenter, labels_[std::size_t(i)]);
        if (selected) {
            // The label padding is taken off on both sides, which makes the bar as wide as the
            // label and not as the tab.
            const QRectF bar(tab.left() + style.labelPadding, tab.bottom() - style.indicatorHeight,
                             tab.width() - 2 * style.labelPadding, style.indicatorHeight);
            QPainterPath path;
            path.addRoundedRect(bar, style.indicatorHeight, style.indicatorHeight);
            painter.fillPath(path, theme.colors.primary);
        }
    }
}

void ProxyTabRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const double x = event->position().x();
    // Finds the first edge to the right of the press and steps back one. With edges 16, 80 and
    // 150, a press at 100 finds edge 2 and gives tab 1. A press at 10 gives -1 and one at 200
    // gives 2, which is past the last tab, so both paddings are ignored.
    const auto it = std::upper_bound(lefts_.begin(), lefts_.end(), x);
    const int index = int(it - lefts_.begin()) - 1;
    if (index >= 0 && index < count()) emit tabPressed(index);
}

ProxyTabStrip::ProxyTabStrip(bool mobile, QWidget* parent) : QWidget(parent) {
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width, which may exceed the viewport; that is what makes it scroll.
    area_->setWidgetResizable(false);
    area_->viewport()->setAutoFillBackground(false);
    area_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    row_ = new ProxyTabRow;
    area_->setWidget(row_);
    // A child of the strip and not of the scroll area, so it stays in place while the tabs move
    // beneath it.
    moreHost_ = new ProxyTabMoreFade(this);
    auto* moreLayout = new QHBoxLayout(moreHost_);
    moreLayout->setContentsMargins(0, 0, 0, 0);
    more_ = new CommonIconButton(IconButtonRole::standard,
                                 mobile ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), moreHost_);
    moreLayout->addStretch(1);
    moreLayout->addWidget(more_);
    moreHost_->hide();
    connect(row_, &ProxyTabRow::tabPressed, this, &ProxyTabStrip::tabPressed);
    connect(more_, &QAbstractButton::clicked, this, &ProxyTabStrip::moreRequested);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ProxyTabStrip::sizeHint() const {
    return {200, int(kStyle.tabHeight)};
}

void ProxyTabStrip::setNames(const std::vector<std::string>& names) {
    row_->setNames(names);
    updateOverflow();
}

void ProxyTabStrip::setMobile(bool mobile) {
    more_->setIconName(mobile ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"));
}

void ProxyTabStrip::setCurrentIndex(int index) {
    row_->setCurrentIndex(index);
    const QRectF tab = row_->tabRect(index);
    // The margin on each side of the tab's centre is half the tab plus the button's width, so the
    // whole tab comes into view and is not left under the more button.
    if (!tab.isNull()) area_->ensureVisible(int(tab.center().x()), 0, int(tab.width() / 2) + kStyle.moreButtonWidth, 0);
}

void ProxyTabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed by hand because the area fills the strip and the more button overlaps it, which a box
    // layout would not do.
    area_->setGeometry(rect());
    updateOverflow();
}

void ProxyTabStrip::updateOverflow() {
    // The row's hint includes the right padding set last, so a row that already overflows is
    // measured with the overflow padding. This has to run again after each change of the names or
    // the width.
    const bool overflow = row_->sizeHint().width() > width();
    if (overflow != overflow_) {
        overflow_ = overflow;
        row_->setRightPadding(overflow ? kStyle.overflowRightPadding : kStyle.sidePadding);
    }
    const int hostWidth = kStyle.moreButtonWidth + int(kStyle.tabHeight);
    // Wider than the button by one tab height. The stretch keeps the button at the right, and the
    // room to its left is where the tabs fade out.
    moreHost_->setGeometry(width() - hostWidth, 0, hostWidth, height());
    moreHost_->setVisible(overflow_);
    moreHost_->raise();
}

// --- the view ---------------------------------------------------------------------------

ProxiesTabView::ProxiesTabView(StateContainer& container, QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), clock_(clock), alive_(std::make_shared<bool>(true)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    strip_ = new ProxyTabStrip(container_.read(isMobileViewProvider), this);
    grid_ = new ProxyGroupView(container_, this, clock_);
    column->addWidget(strip_);
    column->addWidget(grid_, 1);
    connect(strip_, &ProxyTabStrip::tabPressed, this, &ProxiesTabView::selectTab);
    connect(strip_, &ProxyTabStrip::moreRequested, this, &ProxiesTabView::showMoreMenu);

    // Fires at once, and the callback uses both the strip and the grid, so they have to exist
    // before this point.
    container_.listen(
        this, proxiesTabControllerStateProvider,
        [this](const auto&, const VM2<std::vector<std::string>, std::optional<std::string>>& state) {
            onControllerState(state.a, state.b);
        },
        Fire::immediately);
    // The layout changes with the window's width while the page stays.
    container_.watch(strip_, isMobileViewProvider, [this](const bool& mobile) { strip_->setMobile(mobile); });
    container_.watch(this, proxiesTabStateProvider, [this](const ProxiesTabState& state) {
        state_ = std::make_shared<const ProxiesTabState>(state);
        // Shows the current group again with its new contents. The first time this also fills the
        // grid, because showGroupAt returned early for the tabs made above while state_ was still
        // null.
        if (index_) showGroupAt(*index_);
        refreshVisibility();
    });
    // Card heights follow the text scale.
    container_.listen(this, select(themeSettingProvider, [](const ThemeProps& p) { return p.textScale; }),
                      [this](const auto&, const auto&) {
                          if (index_) showGroupAt(*index_);
                      });
    built_ = true;
    refreshVisibility();
}

ProxiesTabView::~ProxiesTabView() {
    *alive_ = false;
}

void ProxiesTabView::onControllerState(const std::vector<std::string>& names,
                                       const std::optional<std::string>& current) {
    // Only a new list of names rebuilds the controller; a new current group
    // alone never does.
    if (seenState_ && names == names_) return;
    seenState_ = true;
    names_ = names;
    // Stays -1 when there is no current group or it is not among the names; updateTabController
    // then takes the first tab.
    int index = -1;
    if (current) {
        const auto it = std::find(names_.begin(), names_.end(), *current);
        if (it != names_.end()) index = int(it - names_.begin());
    }
    updateTabController(int(names_.size()), index);
}

void ProxiesTabView::updateTabController(int length, int index) {
    // Reset before anything else, so an empty list leaves no index behind and refreshVisibility
    // shows the empty state.
    index_.reset();
    strip_->setNames(names_);
    if (length == 0) {
        refreshVisibility();
        return;
    }
    if (index == -1) index = 0;
    ++builds_;
    index_ = index;
    strip_->setCurrentIndex(index);
    showGroupAt(index);
    refreshVisibility();
    storeAfterFrame(index);
}

// Puts the store off until control is back in the event loop, so the container is not written from
// within its own notification. The index is checked against the names held when the timer fires,
// as another rebuild may have come in between. If a search leaves only B and D while A is stored,
// the first tab shows B and A stays stored.
void ProxiesTabView::storeAfterFrame(int index) {
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive, index] {
        if (alive.expired() || !index_ || index < 0 || index >= int(names_.size())) return;
        // A rebuild while the search narrows the groups keeps the stored group.
        if (!container_.read(queryProvider(QueryTag::proxies)).empty()) return;
        container_.holder(proxiesActionProvider).updateCurrentGroupName(names_[std::size_t(index)]);
    });
}

// Stores the group even during a search, since the user picked it. When the new current group
// comes back with unchanged names, onControllerState ignores it, so a selection does not rebuild
// the tabs.
void ProxiesTabView::selectTab(int index) {
    if (!index_ || index < 0 || index >= int(names_.size())) return;
    index_ = index;
    strip_->setCurrentIndex(index);
    showGroupAt(index);
    container_.holder(proxiesActionProvider).updateCurrentGroupName(names_[std::size_t(index)]);
}

void ProxiesTabView::showGroupAt(int index) {
    if (!state_ || index < 0 || index >= int(names_.size())) return;
    const std::string& name = names_[std::size_t(index)];
    // Looked up by name because the tabs and the groups come from two providers and may differ for
    // a moment. If the name is missing, the grid keeps what it shows, and the next change of the
    // groups tries again.
    const auto it = std::find_if(state_->groups.begin(), state_->groups.end(),
                                 [&](const Group& g) { return g.name == name; });
    if (it == state_->groups.end()) return;
    const auto profile = container_.read(currentProfileProvider);
    // The scroll key takes the profile id along with the name, so groups of the same name in two
    // profiles can be told apart.
    grid_->setGroup(*it, int(state_->columns), state_->proxyCardType,
                    ProxyScrollMemory::tabKey(profile ? std::optional<std::int64_t>(profile->id) : std::nullopt, name));
}

void ProxiesTabView::refreshVisibility() {
    // The subscriptions above fire while the view is made, the tabs before
    // the groups: only what it shows once made counts.
    if (!built_) return;
    // Any one of these is enough: no tabs, no state received yet, or a state without groups.
    const bool empty = !index_ || !state_ || state_->groups.empty();
    strip_->setVisible(!empty);
    grid_->setVisible(!empty);
    // Made when first needed: its picture and wrapped text cost a first
    // opening with groups some milliseconds for nothing.
    if (empty && !empty_) {
        const AppLocalizations texts;
        empty_ = new NullStatus(texts.nullTip(texts.proxies()), proxyEmptyIllustration(), this);
        // The cast relies on the constructor having installed a QVBoxLayout. The stretch of 1
        // matches the grid's, so the empty state fills the same space.
        static_cast<QBoxLayout*>(layout())->addWidget(empty_, 1);
    }
    if (empty_) empty_->setVisible(empty);
}

QFuture<void> ProxiesTabView::delayTestCurrentGroup() {
    // The grid can still hold an earlier group when the lookup in showGroupAt found nothing. In
    // that case an empty list and no address are passed, so the proxies of another group are not
    // tested under this tab.
    const bool shown = index_ && grid_->groupName() == names_[std::size_t(*index_)];
    return delayTest(container_, shown ? grid_->proxies() : ProxyMembers{},
                     shown ? grid_->testUrl() : std::nullopt);
}

void ProxiesTabView::scrollToGroupSelected() {
    const auto current = getCurrentGroupName(container_);
    // The stored group and the shown one can differ, for instance while a search hides the stored
    // one; scrolling would then move the wrong group.
    if (!current || grid_->groupName() != *current || !grid_->isVisible()) return;
    grid_->scrollToSelected();
}

void ProxiesTabView::showMoreMenu() {
    // The card presses run later, when this view may be gone, so they reach it through a guarded
    // pointer that turns null with it.
    QPointer<ProxiesTabView> self(this);
    StateContainer* container = &container_;
    (void)showSheet(this, [self, container](QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* wrap = new ProxyGroupWrap(body);
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        auto* padded = new QWidget;
        auto* paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(SpacingTokens::l, SpacingTokens::l, SpacingTokens::l, SpacingTokens::l);
        paddedLayout->addWidget(body);
        paddedLayout->addStretch(1);
        area->setWidget(padded);
        auto* scaffold = new AdaptiveSheetScaffold(area, {AppLocalizations().proxyGroup(), false, {}, {}});
        std::vector<CommonCard*> cards;
        // Copied once when the sheet is built, so names[i] stays the name of card i. Groups that
        // appear later get no card until the sheet is opened again.
        const auto names = container->read(proxiesTabControllerStateProvider).a;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The press carries the name and not the index, because the tabs may have changed
            // since. With A, B and C at opening, C is card 2; if A goes away, C is found at tab 1.
            // A name that is gone does nothing and leaves the sheet open.
            auto* card = makeSettingTextCard(QString::fromStdString(names[i]), false, [self, scaffold, name = names[i]] {
                if (!self) return;
                const auto it = std::find(self->names_.begin(), self->names_.end(), name);
                if (it == self->names_.end()) return;
                self->selectTab(int(it - self->names_.begin()));
                safeNestedPop(scaffold);
            });
            wrap->addWidget(card);
            cards.push_back(card);
        }
        // The sheet marks the current group as it changes.
        container->watch(scaffold, proxiesTabControllerStateProvider,
                         [cards, names](const VM2<std::vector<std::string>, std::optional<std::string>>& state) {
                             // Compares by name, so without a current group no card is marked. The
                             // cards are all made unselected and get their mark only here.
                             for (std::size_t i = 0; i < cards.size(); ++i)
                                 cards[i]->setSelected(state.b && *state.b == names[i]);
                         });
        return scaffold;
    });
}

}  // namespace tessarin
