/*
 * Lays out a page as a top bar with a progress line, a row of keyword chips and a body, with an
 * optional floating button above them. The bar is not edited in place: a change of mode, title or
 * actions goes through rebuildBar(), which drops the old bar and builds another from barState_ and
 * options_. Keyword changes go through rebuildChips() in the same way and are reported on a later
 * clock tick. Scroll bars found in the body drive both the bar's tint and whether the floating
 * button is extended.
 */
#include "pages/scaffold.h"

#include "widgets/animated_color.h"
#include "widgets/text_field.h"

#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/chip.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"
#include "widgets/scopes.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "widgets/theme_follow.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Falls back to the English word when no localizations are found from the context.
QString searchPlaceholder(const QObject* context) {
    const auto* l10n = AppLocalizations::maybeOf(context);
    return l10n ? l10n->search() : QStringLiteral("Search");
}

constexpr int kBarHeight = 56;
constexpr int kChipGap = 8;
constexpr int kChipInset = 16;
constexpr int kFabMargin = 16;
constexpr int kBarSidePadding = 4;
constexpr int kTitleGap = 12;
// Dynamic property that marks a scroll area whose signals are already connected.
const char* const kWatchedProperty = "tessarinScaffoldWatched";

// The bar's look in search mode: white or grey 900 behind, grey icons.
const QColor kSearchBarLight(0xFF, 0xFF, 0xFF);
const QColor kSearchBarDark(0x21, 0x21, 0x21);
const QColor kSearchIcons(0x9E, 0x9E, 0x9E);

// Runs the task once, on the clock's next tick. The id is shared because the ticker must know it
// to remove itself, yet addTicker() returns it only after the lambda exists. The clock is held by
// reference and must outlive the wait; the context may die earlier, and then the task is skipped.
void afterFrame(FrameClock& clock, QObject* context, std::function<void()> task) {
    auto id = std::make_shared<FrameClock::TickerId>(0);
    QPointer<QObject> alive(context);
    *id = clock.addTicker([&clock, id, alive, task = std::move(task)](qint64) {
        clock.removeTicker(*id);
        if (alive) task();
    });
}

// A plain box painted in the colour its source gives at each paint.
class BarSurface final : public QWidget {
public:
    BarSurface(std::function<QColor()> color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color_());
    }

private:
    std::function<QColor()> color_;
};

// Keeps the bar and, over its lower edge, the progress line.
class TopArea final : public QWidget {
public:
    explicit TopArea(QWidget* parent) : QWidget(parent) { setFixedHeight(kBarHeight); }
    QWidget* bar = nullptr;
    QWidget* line = nullptr;
    // Puts the line along the bottom edge at its hinted height: with a hint of 4 in a bar of 56 it
    // starts at y 52. Bar and line overlap as siblings, so the line has to be raised to stay
    // visible.
    void place() {
        if (bar) bar->setGeometry(rect());
        if (line) {
            const int h = line->sizeHint().height();
            line->setGeometry(0, height() - h, width(), h);
            line->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
};

// Which way a scroll-bar action moves the content.
std::optional<bool> towardsEnd(const QScrollBar& bar, int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderToMaximum: return true;
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderToMinimum: return false;
    case QAbstractSlider::SliderMove:
        // The new position is set, the value not yet.
        if (bar.sliderPosition() == bar.value()) return std::nullopt;
        // With a value of 100 and a slider position of 130 the content moves towards the end; with
        // 70 it moves back.
        return bar.sliderPosition() > bar.value();
    default: return std::nullopt;
    }
}

// Whether the page holding `widget` lies in a route above the navigator's first.
bool canGoBack(const Navigator* navigator, const QWidget* widget) {
    if (!navigator) return false;
    // Starts at 1 because the first route has nothing beneath it to return to. A page counts when
    // it is the widget itself or one of its ancestors, so a scaffold nested inside a page gets an
    // arrow too.
    for (int i = 1; i < navigator->routeCount(); ++i) {
        const QWidget* page = navigator->routeAt(i)->page();
        if (page && (page == widget || page->isAncestorOf(widget))) return true;
    }
    return false;
}

}  // namespace

// The order matters: rebuildBar() needs barColor_ and barHost_, and rebuildChips() needs chipRow_,
// so both run after those exist.
CommonScaffold::CommonScaffold(QWidget* body, ScaffoldOptions options, QWidget* parent, FrameClock* clock,
                               HomeStatePort* port)
    : QWidget(parent), options_(std::move(options)), clock_(clock ? clock : &FrameClock::current()), port_(port),
      body_(body) {
    // A page with neither title nor custom bar gets an empty title.
    if (!options_.customBar && !options_.title) options_.title = QString();
    // barState_ is the live state and changes as the user searches, while options_.search keeps
    // what the caller last gave.
    barState_.searchState = options_.search;
    loading_ = options_.loading;
    barColor_ = new AnimatedColor(
        [this] {
            // Search mode wins over the page's own colour, and that wins over the tint for content
            // scrolled under the bar.
            const auto& theme = currentTheme();
            if (isSearching()) return theme.isDark() ? kSearchBarDark : kSearchBarLight;
            // A page of its own colour has a bar of that colour, with no seam.
            if (background_) return background_();
            return scrolledUnder_ ? theme.colors.surfaceContainer : theme.colors.surface;
        },
        this, clock_);
    // Repaints the bar whenever the animated colour changes; BarSurface then reads the current
    // value through barColor().
    connect(barColor_, &AnimatedColor::changed, this, [this] {
        if (builtBar_) builtBar_->update();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new TopArea(this);
    topArea_ = top;
    column->addWidget(topArea_);
    barHost_ = new QWidget(topArea_);
    auto* barLayout = new QVBoxLayout(barHost_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    top->bar = barHost_;
    // With a custom bar rebuildBar() returns at once, so the widget placed here stays for good.
    if (options_.customBar) barLayout->addWidget(options_.customBar);
    progress_ = new IndeterminateProgressLine(topArea_, clock_);
    top->line = progress_;
    progress_->setVisible(loading_);

    chipRow_ = new QWidget(this);
    auto* wrap = new WrapLayout(kChipGap, kChipGap, chipRow_);
    wrap->setContentsMargins(kChipInset, kChipInset, kChipInset, kChipInset);
    chipRow_->hide();
    column->addWidget(chipRow_);
    if (body_) column->addWidget(body_, 1);

    // The button is kept out of the column and laid over the body by placeOverlays(). It starts
    // extended.
    if (options_.floatingButton) {
        CommonScaffoldFabExtendedProvider::place(this, true);
        fabHost_ = options_.floatingButton;
        fabHost_->setParent(this);
        fabHost_->raise();
    }
    // Hidden until rebuildBar() moves them into a bar; otherwise they would show at the scaffold's
    // top left corner.
    for (auto* action : options_.actions) action->setParent(this), action->hide();
    rebuildBar();
    rebuildChips();
    watchScrollAreas();
}

// Returns the nearest scaffold, which is the widget itself if it is one, or null when there is
// none above it.
CommonScaffold* CommonScaffold::of(const QWidget* widget) {
    for (auto* w = widget; w; w = w->parentWidget()) {
        if (auto* scaffold = qobject_cast<CommonScaffold*>(const_cast<QWidget*>(w))) return scaffold;
    }
    return nullptr;
}

bool CommonScaffold::isSearching() const {
    // The query's presence is the mode: an empty string means searching with nothing typed, and no
    // value means not searching.
    return barState_.searchState && barState_.searchState->query.has_value();
}

QString CommonScaffold::searchText() const {
    return field_ ? field_->text() : QString();
}

void CommonScaffold::setSearchOptions(std::optional<AppBarSearchState> search) {
    // Passing equal options again changes nothing, so a search the user has begun is not reset.
    if (search == options_.search) return;
    options_.search = search;
    AppBarState state;
    state.searchState = std::move(search);
    setBarState(std::move(state));
    rebuildChips();
}

void CommonScaffold::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    progress_->setVisible(loading_);
    // Places the line again so that it lies over the bar when it appears.
    static_cast<TopArea*>(topArea_)->place();
    rebuildChips();
}

void CommonScaffold::setTitle(const QString& title) {
    if (options_.title == title) return;
    options_.title = title;
    // During a search the title is not on show; the rebuild on leaving search picks up the new
    // one.
    if (!isSearching()) rebuildBar();
    rebuildChips();
}

void CommonScaffold::setActions(const QList<QWidget*>& actions) {
    // The scaffold disposes of actions missing from the new list. Those in both lists are kept and
    // moved to the new bar.
    for (auto* old : options_.actions) {
        if (!actions.contains(old)) old->deleteLater();
    }
    options_.actions = actions;
    for (auto* action : options_.actions) action->setParent(this), action->hide();
    rebuildBar();
    rebuildChips();
}

void CommonScaffold::setBarState(AppBarState state) {
    const bool wasSearching = isSearching();
    barState_ = std::move(state);
    // A bar that stays in search mode is left alone, because a rebuild would lose the typed text
    // and the focus. Outside search any new state rebuilds, since the search button may come or
    // go.
    if (wasSearching != isSearching() || !isSearching()) rebuildBar();
}

// Needs a search state to be present, as it copies the callback and the flag from it; the callers
// check this first.
void CommonScaffold::setQuery(std::optional<std::string> query) {
    AppBarState state;
    state.searchState.emplace(AppBarSearchState{barState_.searchState->onSearch, barState_.searchState->autoAddSearch,
                                                std::move(query)});
    setBarState(std::move(state));
}

void CommonScaffold::enterSearch() {
    if (!barState_.searchState || isSearching()) return;
    // An empty string, not a missing value, is what switches search mode on.
    setQuery(std::string());
}

// Shared by the back arrow, Escape and the system back request. The field is cleared with its
// signals blocked, so onSearch hears the empty text once, from the call below, and not a second
// time through textChanged.
void CommonScaffold::handleExitSearching() {
    if (!isSearching()) return;
    if (field_) {
        const QSignalBlocker quiet(field_);
        field_->clear();
    }
    if (barState_.searchState->onSearch) barState_.searchState->onSearch(std::string());
    setQuery(std::nullopt);
}

// Works in two steps. With "abc" typed, the first press clears the field, reports an empty text
// and stays in search; the second finds the field empty and leaves. That second press needs no
// report, because the listener already has the empty text.
void CommonScaffold::pressClose() {
    if (!isSearching()) return;
    if (field_ && !field_->text().isEmpty()) {
        {
            const QSignalBlocker quiet(field_);
            field_->clear();
        }
        if (barState_.searchState->onSearch) barState_.searchState->onSearch(std::string());
        return;
    }
    setQuery(std::nullopt);
}

void CommonScaffold::rebuildBar() {
    if (options_.customBar) return;
    // Page actions outlive the bar they sit in.
    for (auto* action : options_.actions) action->setParent(this), action->hide();
    if (backScope_) {
        // Deferred: a back request may be running the scope's own handler.
        backScope_->hide();
        backScope_->deleteLater();
        backScope_ = nullptr;
    }
    if (builtBar_) {
        // Deferred too: the press that got here came from one of its buttons.
        builtBar_->hide();
        builtBar_->deleteLater();
    }
    // These belong to the old bar, which lives on until the event loop deletes it. Clearing them
    // keeps searchText() and the event filter from using its widgets.
    field_ = nullptr;
    searchButton_ = nullptr;
    closeButton_ = nullptr;

    const auto& theme = currentTheme();
    const bool searching = isSearching();
    // The colour source depends on isSearching(), which may just have changed, so the target is
    // taken afresh.
    barColor_->retarget(false);
    auto* bar = new BarSurface([this] { return barColor(); }, barHost_);
    builtBar_ = bar;
    barHost_->layout()->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kBarSidePadding, 0, 0, 0);
    row->setSpacing(0);

    auto* navigator = Navigator::of(this);
    if (searching) {
        auto* back = new CommonIconButton(IconButtonRole::standard, QStringLiteral("arrow_back"), bar);
        back->setIconColor(kSearchIcons);
        connect(back, &QAbstractButton::clicked, this, &CommonScaffold::handleExitSearching);
        row->addWidget(back);
        row->addSpacing(kTitleGap);
    } else if (canGoBack(navigator, this)) {
        // The automatic back arrow of a page that can go back.
        auto* back = new CommonIconButton(IconButtonRole::standard, QStringLiteral("arrow_back"), bar);
        connect(back, &QAbstractButton::clicked, this, [this] {
            // The navigator is looked up at the click instead of being captured, since the page
            // may have moved since the bar was built.
            if (auto* nav = Navigator::of(this)) nav->maybePop();
        });
        row->addWidget(back);
        row->addSpacing(kTitleGap);
    } else {
        row->addSpacing(kTitleGap);
    }

    // In search mode this holds only the close button; the page's actions stay hidden under the
    // scaffold until the next normal bar.
    QList<QWidget*> actions;
    if (searching) {
        field_ = new QLineEdit(bar);
        NoInputBorder::apply(*field_);
        TextStyle style = theme.text.titleLarge;
        field_->setFont(style.font());
        field_->setPlaceholderText(searchPlaceholder(this));
        // Captures the field itself, not the member, which points elsewhere after the next
        // rebuild.
        followTheme(field_, [field = field_] {
            const Theme& now = currentTheme();
            QPalette p = field->palette();
            p.setColor(QPalette::Base, now.isDark() ? kSearchBarDark : kSearchBarLight);
            p.setColor(QPalette::Text, now.isDark() ? QColor(Qt::white) : now.colors.onSurface);
            p.setColor(QPalette::PlaceholderText, kSearchIcons);
            field->setPalette(p);
        });
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Lets eventFilter() see Escape before the line edit does.
        field_->installEventFilter(this);
        // textChanged also fires for changes made by code, which is why the methods that clear the
        // field block its signals.
        connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (barState_.searchState && barState_.searchState->onSearch)
                barState_.searchState->onSearch(text.toStdString());
        });
        row->addWidget(field_, 1);
        closeButton_ = new CommonIconButton(IconButtonRole::standard, IconNames::close, bar);
        closeButton_->setIconColor(kSearchIcons);
        connect(closeButton_, &QAbstractButton::clicked, this, &CommonScaffold::pressClose);
        actions.push_back(closeButton_);
        field_->setFocus();
        // Holds back requests: the first one leaves search and keeps the page.
        auto* block = new SystemBackBlock(nullptr, nullptr, port_, clock_);
        auto* scope = new CommonPopScope(block, [this](QWidget*) {
            handleExitSearching();
            return QtFuture::makeReadyFuture(false);
        }, bar);
        // The scope shows nothing; it takes no room and sits in the bar only so that it lives as
        // long as search mode does.
        scope->setFixedSize(0, 0);
        backScope_ = scope;
        row->addWidget(scope);
    } else {
        TextStyle style = theme.text.titleLarge;
        style.color = theme.colors.onSurface;
        auto* title = new TooltipText(options_.title.value_or(QString()), style, 1, bar);
        title->setObjectName(QStringLiteral("scaffoldTitle"));
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(title, 1);
        // Without autoAddSearch there is no button, and search starts only through enterSearch()
        // or a state that already has a query. The button goes before the page's own actions.
        if (barState_.searchState && barState_.searchState->autoAddSearch) {
            searchButton_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("search"), bar);
            connect(searchButton_, &QAbstractButton::clicked, this, &CommonScaffold::enterSearch);
            actions.push_back(searchButton_);
        }
        actions += options_.actions;
    }
    for (auto* item : genActions(actions)) {
        item->setParent(bar);
        row->addWidget(item);
        // The page's actions were hidden explicitly, and Qt keeps such a widget hidden until it is
        // shown again.
        item->show();
    }
    // A child added to a parent that is already visible starts hidden, so the bar must be shown by
    // hand.
    bar->show();
}

void CommonScaffold::addKeyword(const QString& keyword) {
    // A repeated keyword is ignored: no second chip appears and no change is reported.
    if (keywords_.contains(keyword)) return;
    QStringList next = keywords_;
    next.push_back(keyword);
    setKeywords(std::move(next));
}

void CommonScaffold::removeKeyword(const QString& keyword) {
    if (!keywords_.contains(keyword)) return;
    QStringList next = keywords_;
    next.removeAll(keyword);
    setKeywords(std::move(next));
}

// Takes the list as it is, repeats included, and schedules a report even when nothing differs.
void CommonScaffold::setKeywords(QStringList keywords) {
    keywords_ = std::move(keywords);
    rebuildChips();
}

void CommonScaffold::rebuildChips() {
    auto* layout = chipRow_->layout();
    // takeAt() hands over only the layout item, so the item is deleted here and its widget
    // separately.
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            // Deferred: the delete mark that got here belongs to one of them.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const auto& keyword : keywords_) {
        // The keyword is captured by value, because keywords_ is replaced while the chip's own
        // callback is running.
        auto* chip = new CommonChip(keyword, [this, keyword] { removeKeyword(keyword); }, ChipType::deleteChip, {},
                                    std::nullopt, chipRow_);
        layout->addWidget(chip);
        chip->show();
    }
    chipRow_->setVisible(!keywords_.isEmpty());
    if (options_.onKeywordsChanged) {
        // Waits for a tick so the listener is not called in the middle of a rebuild. The list is
        // read at that point: if "a" and then "b" are added before the tick, both reports carry
        // both words. Each call to rebuildChips() reports, including those from the constructor,
        // setLoading() and setTitle().
        afterFrame(*clock_, this, [this] {
            if (options_.onKeywordsChanged) options_.onKeywordsChanged(keywords_);
        });
    }
}

// findChildren() leaves out the body itself, so that is checked first. Running this again is
// harmless, as watch() skips marked areas.
void CommonScaffold::watchScrollAreas() {
    if (!body_) return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(body_)) watch(area);
    for (auto* area : body_->findChildren<QAbstractScrollArea*>()) watch(area);
}

void CommonScaffold::watch(QAbstractScrollArea* area) {
    // The mark sits on the area, not on this scaffold. Areas already claimed by a scaffold nested
    // in the body are skipped, so their scrolling affects only the inner one.
    if (area->property(kWatchedProperty).toBool()) return;
    area->setProperty(kWatchedProperty, true);
    // Scroll-bar actions are the user's: wheel, keys, dragging; a program
    // setting the value triggers none.
    for (auto* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
            if (const auto end = towardsEnd(*bar, action)) userScrolled(*end);
        });
    }
    // Content under the bar tints it, whoever scrolled.
    connect(area->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int value) {
        const bool under = value > 0;
        // Acts only when the content leaves or reaches the top, not on every scroll step.
        if (under == scrolledUnder_) return;
        scrolledUnder_ = under;
        barColor_->retarget();
    });
}

QColor CommonScaffold::barColor() const {
    return barColor_->value();
}

// Moving towards the end collapses the floating button and moving back extends it. Both scroll
// bars lead here, so sideways scrolling counts as well.
void CommonScaffold::userScrolled(bool towardsEndOfContent) {
    const bool extended = !towardsEndOfContent;
    if (extended == fabExtended_) return;
    fabExtended_ = extended;
    if (fabHost_) CommonScaffoldFabExtendedProvider::place(this, fabExtended_);
}

// Keeps the button 16 from the right and bottom edges. In a scaffold of 400 by 600, a button of 56
// by 56 lands at 328, 528.
void CommonScaffold::placeOverlays() {
    if (!fabHost_) return;
    const QSize size = fabHost_->sizeHint();
    fabHost_->setGeometry(QRect(QPoint(width() - kFabMargin - size.width(), height() - kFabMargin - size.height()),
                                size));
    fabHost_->raise();
}

// The function is called at each paint, so the colour can follow the theme. An empty one brings
// back the theme's surface colour.
void CommonScaffold::setBackground(std::function<QColor()> color) {
    background_ = std::move(color);
    barColor_->retarget(false);
    update();
}

QColor CommonScaffold::background() const { return background_ ? background_() : currentTheme().colors.surface; }

void CommonScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

void CommonScaffold::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

void CommonScaffold::changeEvent(QEvent* event) {
    // The language changed while shown: the bar's own text follows.
    if (event->type() == QEvent::LanguageChange && field_) field_->setPlaceholderText(searchPlaceholder(this));
    QWidget::changeEvent(event);
}

void CommonScaffold::showEvent(QShowEvent*) {
    // Looks again for scroll areas the body has gained since construction.
    watchScrollAreas();
    // The back arrow depends on the route the page has landed in.
    if (!isSearching()) rebuildBar();
    placeOverlays();
}

bool CommonScaffold::event(QEvent* event) {
    // The base class handles the event first, so the button is placed after the layout has
    // reacted.
    const bool handled = QWidget::event(event);
    // The floating button resizes as its label collapses and extends.
    if (event->type() == QEvent::LayoutRequest) placeOverlays();
    return handled;
}

bool CommonScaffold::eventFilter(QObject* watched, QEvent* event) {
    // The comparison with field_ leaves out the field of an old bar still waiting for deletion.
    // Returning true consumes Escape, so nothing further up acts on the same key press.
    if (field_ && watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        handleExitSearching();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Passes no clock and no port, so the scaffold uses the current FrameClock and hands a null port
// to its back block.
CommonScaffold* makeBaseScaffold(const QString& title, const QList<QWidget*>& actions, QWidget* body,
                                 QWidget* parent) {
    ScaffoldOptions options;
    options.title = title;
    options.actions = actions;
    return new CommonScaffold(body, std::move(options), parent);
}

}  // namespace tessarin
