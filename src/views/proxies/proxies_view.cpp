/*
 * Builds the proxies page around one scaffold and swaps its body between the tab view and the list
 * view as the stored style changes. Construction waits until a state container can be found and
 * then happens once. The widgets are created first and the state listeners are registered last,
 * because several of these fire during registration and reach into the widgets. A layout change
 * replaces the view but keeps the menu and the delay button, whose callbacks therefore look up the
 * current view when they run. The button plays an animation around the future its action returns.
 */
#include "views/proxies/proxies_view.h"

#include "common/animation_controller.h"
#include "common/async_flow.h"
#include "common/curves.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "pages/sheet.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "views/proxies/proxies_tab_view.h"
#include "widgets/buttons.h"
#include "widgets/fab.h"
#include "widgets/popup.h"
#include "widgets/transform_host.h"

#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace tessarin {
namespace {

// The second and fourth numbers lie outside 0 to 1, so the curve overshoots at both ends. At t
// near 0.17 it yields about -0.09, which makes the drawn scale about 1.09: the button swells
// slightly before it shrinks.
constexpr Curve kDelayButtonCurve = Curve::cubic(0.68, -0.55, 0.265, 1.55);

// An explicitly given container wins, then the one found from the widget, then the global one.
// Callers get a reference, so having none of them is a std::logic_error.
StateContainer& proxiesViewContainer(StateContainer* given, const QWidget* widget) {
    if (given) return *given;
    if (StateContainer* found = StateContainer::of(widget)) return *found;
    if (globalState().container.isSet() && globalState().container.get()) return *globalState().container.get();
    throw std::logic_error("the proxies page needs a state container");
}

}  // namespace

DelayTestButton::DelayTestButton(std::function<QFuture<void>()> action, QWidget* parent, FrameClock* clock)
    : QWidget(parent), action_(std::move(action)) {
    const AppLocalizations texts;
    fab_ = new CommonFloatingActionButton(QStringLiteral("network_ping"), texts.delayTest(), nullptr, clock);
    host_ = new TransformHost(fab_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    // The controller runs from 0 (at rest) to 1 (gone); drawn as 1.0 → 0.0.
    animation_ = new AnimationController(std::chrono::milliseconds(400), this, clock);
    connect(animation_, &AnimationController::valueChanged, this, [this](double t) {
        const double shown = 1.0 - kDelayButtonCurve.transform(t);
        ChildTransform transform;
        transform.scale = shown;
        transform.opacity = shown;
        host_->setChildTransform(transform);
    });
    connect(fab_, &QAbstractButton::clicked, this, &DelayTestButton::healthcheck);
}

QSize DelayTestButton::sizeHint() const {
    return host_->sizeHint();
}

bool DelayTestButton::isAnimating() const {
    return animation_->isAnimating();
}

double DelayTestButton::presence() const {
    // Linear in the animation's value, without the curve: at 0.5 this is 0.5, even while the drawn
    // scale overshoots elsewhere in the motion.
    return 1.0 - animation_->value();
}

namespace {

// However the action ends, while the button is there.
QCoro::Task<void> comeBackAfterRun(const QObject* button, QFuture<void> running, std::function<void()> then) {
    const LifetimeGuard alive(button);
    co_await alive(settled(running));
    then();
}

}  // namespace

void DelayTestButton::healthcheck() {
    if (animation_->isAnimating()) return;
    animation_->forward();
    // Without an action this is a default-constructed future, which is not valid and is sorted out
    // below.
    QFuture<void> running = action_ ? action_() : QFuture<void>();
    // The run may finish after the button is destroyed, so the callback holds a guarded pointer
    // and not a bare this.
    QPointer<DelayTestButton> self(this);
    auto comeBack = [self] {
        if (self) self->animation_->reverse();
    };
    // An invalid future has no end to wait for, so the button turns back at once.
    if (!running.isValid()) return comeBack();
    detach(comeBackAfterRun(this, running, comeBack), "DelayTestButton.healthcheck");
}

ProxiesView::ProxiesView(StateContainer* container, QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), clock_(clock) {
    // Builds right away only if a container is already in reach; otherwise showEvent() does it,
    // when the widget may have gained a parent to search from.
    if (container_ || StateContainer::of(this) || globalState().container.isSet()) build();
}

void ProxiesView::showEvent(QShowEvent* event) {
    if (!built_) build();
    QWidget::showEvent(event);
}

void ProxiesView::build() {
    // Both the constructor and each show can lead here; a second pass would duplicate the widgets
    // and listeners.
    if (built_) return;
    built_ = true;
    StateContainer& state = proxiesViewContainer(container_, this);
    // Keeps the container that was found, since the callbacks and applyLayout() dereference
    // container_ without a check.
    container_ = &state;
    const AppLocalizations texts;

    body_ = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    menu_ = new CommonPopupBox(
        [this](const CommonPopupBox::Open& open) -> QWidget* {
            auto* button = new CommonIconButton(IconButtonRole::standard, QStringLiteral("more_vert"));
            connect(button, &QAbstractButton::clicked, this, [this, open] {
                // The layout is read at the click, so the menu's offset (0 on mobile, 20 below
                // otherwise) follows a later change of layout.
                open(QPoint(0, container_->read(isMobileViewProvider) ? 0 : 20));
            });
            return button;
        },
        [this]() -> QWidget* {
            const AppLocalizations texts;
            std::vector<PopupMenuItemData> items;
            PopupMenuItemData settings;
            settings.label = texts.settings().toStdString();
            settings.icon = "tune";
            settings.onPressed = [self = QPointer<ProxiesView>(this)] {
                if (self) self->openSettings();
            };
            items.push_back(settings);
            // Read when the menu is built, not when the page is, so the entry follows the latest
            // report from the listener below.
            if (hasProviders_) {
                PopupMenuItemData providers;
                providers.label = texts.providers().toStdString();
                providers.icon = "poll";
                providers.onPressed = [self = QPointer<ProxiesView>(this)] {
                    if (self) self->openProviders();
                };
                items.push_back(providers);
            }
            return new CommonPopupMenu(std::move(items), nullptr, clock_);
        },
        nullptr, clock_);

    fab_ = new DelayTestButton(
        [this]() -> QFuture<void> {
            // applyLayout() deletes and replaces the tab view, so it is looked up at each press.
            // With no tab view, a finished future lets the button come back through its normal
            // path.
            if (!tabView_) return QtFuture::makeReadyFuture();
            return tabView_->delayTestCurrentGroup();
        },
        nullptr, clock_);

    ScaffoldOptions options;
    options.title = texts.proxies();
    options.floatingButton = fab_;
    options.search = AppBarSearchState{
        Callback<void(const std::string&)>([self = QPointer<ProxiesView>(this)](const std::string& text) {
            if (self) self->onSearch(text);
        }),
        true, std::nullopt};
    scaffold_ = new CommonScaffold(body_, std::move(options), this, clock_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // From here on the order matters: listeners with Fire::immediately run inside listen(), and
    // they use scaffold_, menu_, fab_ and body_, which must all exist by now.
    state.listen(
        this, select(providersProvider, [](const std::vector<ExternalProvider>& list) { return !list.empty(); }),
        [this](const auto&, bool any) { hasProviders_ = any; }, Fire::immediately);
    state.listen(
        this, select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.type == ProxiesType::tab; }),
        [this](const std::optional<bool>& before, bool tab) {
            // On the first call there is no earlier value, so the layout is applied even when tab
            // is false and equals the initial isTab_; skipping it would leave the body empty.
            // Later, an equal value must not rebuild the view.
            if (before && *before == tab) return;
            isTab_ = tab;
            applyLayout();
        },
        Fire::immediately);
    state.listen(this, loadingProvider(LoadingTag::proxies),
                 [this](const auto&, bool on) { scaffold_->setLoading(on); }, Fire::immediately);
    // Leaving the page leaves search mode.
    state.listen(this, select(currentPageLabelProvider, [](PageLabel label) { return label == PageLabel::proxies; }),
                 [this](const auto&, bool shown) {
                     // This listener does not fire at registration, so it acts only on later
                     // changes of the shown page.
                     if (!shown) scaffold_->handleExitSearching();
                 });
}

// Leaves exactly one of tabView_ and listView_ set. Everything held by the old view is lost, so
// call it only for a real change of layout.
void ProxiesView::applyLayout() {
    // The locate action and the floating button belong to the tab layout;
    // both go at once in the list layout.
    delete tabView_;
    // Cleared together with the delete, because the locate and delay-test callbacks test this
    // pointer before using it.
    tabView_ = nullptr;
    delete listView_;
    listView_ = nullptr;
    if (isTab_) {
        tabView_ = new ProxiesTabView(*container_, body_, clock_);
        body_->layout()->addWidget(tabView_);
        locate_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("adjust"));
        connect(locate_, &QAbstractButton::clicked, this, [this] {
            if (tabView_) tabView_->scrollToGroupSelected();
        });
        scaffold_->setActions({locate_, menu_});
    } else {
        listView_ = new ProxiesListView(*container_, body_, clock_);
        body_->layout()->addWidget(listView_);
        // The scaffold lets go of the locate button.
        locate_ = nullptr;
        scaffold_->setActions({menu_});
    }
    fab_->setVisible(isTab_);
}

void ProxiesView::onSearch(const std::string& text) {
    // Nothing is filtered here: the text is only stored in the state under the proxies query tag.
    container_->holder(queryProvider(QueryTag::proxies)).setState(text);
}

// Repeats the conditions and order of the menu builder in build(); a change to the entries has to
// be made in both places.
QStringList ProxiesView::menuLabels() const {
    const AppLocalizations texts;
    QStringList labels{texts.settings()};
    if (hasProviders_) labels << texts.providers();
    return labels;
}

void ProxiesView::openSettings() {
    // The sheet's builder captures the container and not the page, so it does not touch the page
    // when it runs.
    StateContainer* state = container_;
    (void)showSheet(
        this,
        [state](QWidget*) -> QWidget* {
            return new AdaptiveSheetScaffold(new ProxiesSetting(*state), {AppLocalizations().settings(), false, {}, {}});
        },
        SheetProps{std::nullopt, true, std::nullopt});
}

void ProxiesView::openProviders() {
    StateContainer* state = container_;
    (void)showExtend(this, [state](QWidget*) -> QWidget* { return new ProvidersView(*state); });
}

}  // namespace tessarin
