// The dashboard: every card while running, edit mode mid-shake, the add
// sheet, and the cards, the start button and the core status in their other
// states.

#include "gallery_parts.h"
#include "scenes.h"

#include "l10n/l10n.h"
#include "pages/home_state_port.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/dashboard/dashboard_tiles.h"
#include "views/dashboard/dashboard_view.h"
#include "views/dashboard/start_button.h"
#include "widgets/navigator.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// The profile's id and the config's currentProfileId must agree, both 1 here, so that the current
// id names the one profile in the list. The container is handed to the owner, so callers keep a
// bare pointer and do not delete it.
StateContainer* sampleDashboardState(QObject* owner, std::vector<DashboardWidget> widgets) {
    Profile profile;
    profile.id = 1;
    profile.label = "sample";
    Config config;
    config.currentProfileId = 1;
    config.appSettingProps.dashboardWidgets = std::move(widgets);
    std::vector<Override> overrides{profilesProvider.overrideWithValue({profile})};
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    return new StateContainer(std::move(overrides), owner);
}

// Works on a finished container, one holder at a time, so a scene can change single values again
// afterwards. The traffic figures are multiples of 1024, 38.4 × 1024² and 1.2 × 1024³, which puts
// two different magnitudes on show.
void running(StateContainer& state) {
    state.holder(runTimeProvider).setState(std::int64_t{3'723'000});
    state.holder(totalTrafficProvider).setState(Traffic{38.4 * 1024 * 1024, 1.2 * 1024 * 1024 * 1024});
    state.holder(networkDetectionProvider).setState(NetworkDetectionState{false, IpInfo{"203.0.113.24", "jp"}});
    state.holder(coreStatusProvider).setState(CoreStatus::connected);
}

// "zh_CN" splits into "zh" and "CN" and gives a two-part locale; "en" has no underscore and gives
// a one-part locale. Both scene builders call this before they make any widget, so that texts read
// during construction are already in the scene's language.
void loadDashboardLanguage(const SceneContext& context) {
    const auto parts = context.language.split(QLatin1Char('_'));
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

}  // namespace

QWidget* buildDashboardScene(const SceneContext& context, DashboardMoment moment) {
    loadDashboardLanguage(context);
    auto* window = new Page;
    // The size is fixed before anything reads it: width() gives 900 from here on, although the
    // window is shown much later. The port and viewSizeProvider both take their values from it.
    window->setFixedSize(900, 720);
    // The first child goes first: the page leaves before the state and the port it uses.
    auto* pages = new QWidget(window);
    auto* port = new LocalHomeState({}, window);
    port->setViewWidth(window->width());
    setHomeStatePort(port);
    // The port is reachable through a global pointer, but the window owns it. Clearing the pointer
    // when the port is destroyed keeps it from dangling once the scene is gone.
    QObject::connect(port, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
    std::vector<DashboardWidget> all;
    for (const DashboardWidget widget : availableDashboardWidgets()) all.push_back(widget);
    // Only the full moment shows every available card; the others replace the list with these
    // four.
    if (moment != DashboardMoment::full) all = {DashboardWidget::outboundMode, DashboardWidget::tunButton,
                                                DashboardWidget::systemProxyButton, DashboardWidget::networkDetection};
    StateContainer* state = sampleDashboardState(window, all);
    state->attachTo(window);
    state->holder(viewSizeProvider).setState(Size{double(window->width()), double(window->height())});
    // Set before the view is built, so the view finds the running values when it is constructed
    // instead of changing to them later.
    running(*state);
    // Suspension is the running state plus a match: the current SSID "office" is also in the
    // excluded list. The run time and the connected core status stay as running() left them.
    if (moment == DashboardMoment::suspended) {
        state->holder(currentSSIDProvider).setState(std::optional<std::string>("office"));
        state->holder(excludeSSIDsProvider).setState(std::vector<std::string>{"office"});
    }
    DashboardView::Options options;
    options.clock = &FrameClock::current();
    double draw = 0;
    // A fixed sequence in place of chance, so that each build of the scene draws the same numbers.
    // The comma expression first adds 0.37, then returns the fractional part: 0.37, 0.74, then
    // 0.11 from 1.11.
    options.random = [draw]() mutable { return draw += 0.37, draw - std::floor(draw); };
    auto* page = new DashboardView(*state, options);
    // The navigator gets pages as its parent, not the window, so the view is destroyed together
    // with pages and ahead of the state.
    auto* navigator = new Navigator(page, pages);
    auto* pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->addWidget(navigator);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    window->show();
    context.advance(std::chrono::milliseconds(400));
    // The add sheet is opened from edit mode, so both moments switch it on, after the first 400 ms
    // have passed on the resting page.
    if (moment == DashboardMoment::edit || moment == DashboardMoment::addSheet) {
        page->handleUpdateIsEdit();
        context.advance(std::chrono::milliseconds(300));
    }
    if (moment == DashboardMoment::addSheet) page->showAddWidgetsModal();
    // Edit stops after 130 ms more, to be caught in the middle of the shake, while the others get
    // 500 ms to settle. From show() on, that makes 830 ms for edit, 1200 ms for the add sheet and
    // 900 ms for the rest.
    context.advance(std::chrono::milliseconds(moment == DashboardMoment::edit ? 130 : 500));
    return window;
}

QWidget* buildDashboardStatesScene(const SceneContext& context) {
    loadDashboardLanguage(context);
    auto* window = new Page;
    window->setFixedSize(900, 560);
    // The first child goes first: the cards leave before the states they watch.
    auto* cards = new QWidget(window);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(cards);
    auto* grid = new QGridLayout(cards);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    // Each call makes a container of its own, so one card's values do not reach another. The
    // window owns it, and as it is created after the cards widget it also outlives the cards. The
    // setter runs at once, before the tile is constructed.
    const auto stateWith = [&](std::function<void(StateContainer&)> set) {
        StateContainer* state = sampleDashboardState(window, {});
        set(*state);
        return state;
    };
    const auto place = [&](QWidget* tile, const QString& text, int row, int column, int width = 260) {
        tile->setFixedWidth(width);
        grid->addWidget(captioned(tile, text), row, column, Qt::AlignTop | Qt::AlignLeft);
    };
    // The flag and the optional address together pick the look: true without an address is
    // loading, false without one is the timeout, and false with one shows the result, here with a
    // country code that is not a real one.
    place(new NetworkDetectionTile(*stateWith([](StateContainer& s) {
              s.holder(networkDetectionProvider).setState(NetworkDetectionState{true, std::nullopt});
          })),
          QStringLiteral("loading"), 0, 0);
    place(new NetworkDetectionTile(*stateWith([](StateContainer& s) {
              s.holder(networkDetectionProvider).setState(NetworkDetectionState{false, std::nullopt});
          })),
          QStringLiteral("timeout"), 0, 1);
    place(new NetworkDetectionTile(*stateWith([](StateContainer& s) {
              s.holder(networkDetectionProvider).setState(NetworkDetectionState{false, IpInfo{"2001:db8::7", "XYZ"}});
          })),
          QStringLiteral("unknown code"), 0, 2);
    place(new TrafficUsageTile(*stateWith([](StateContainer&) {})), QStringLiteral("0 / 0"), 1, 0);
    // One figure is exactly 5 × 1024 and the other, 900, stays below 1024, so the two fall on
    // either side of the first unit step. The width of 150 replaces the default 260.
    place(new TrafficUsageTile(*stateWith([](StateContainer& s) {
              s.holder(totalTrafficProvider).setState(Traffic{5 * 1024, 900});
          })),
          QStringLiteral("narrow"), 1, 1, 150);
    for (const auto& [mode, column] : {std::pair{Mode::global, 2}}) {
        // The init-capture copies the mode into a variable of its own, because a structured
        // binding cannot be captured by name before C++20.
        StateContainer* state = stateWith([mode = mode](StateContainer& s) {
            // The update gets the present config by value and returns the changed copy, so fields
            // other than the mode and the TUN switch keep their values.
            s.holder(patchClashConfigProvider).update([mode](PatchClashConfig p) {
                p.mode = mode;
                p.tun.enable = true;
                return p;
            });
        });
        // Both tiles watch the same container and share one grid cell; place() sets the width on
        // this wrapper, and the tiles follow through its layout.
        auto* column2 = new QWidget;
        auto* stack = new QVBoxLayout(column2);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(14);
        auto* v2 = new OutboundModeV2Tile(*state);
        auto* tun = new QuickSwitchTile(DashboardWidget::tunButton, *state);
        stack->addWidget(v2);
        stack->addWidget(tun);
        place(column2, QStringLiteral("global, TUN on"), 1, column);
    }
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const CoreStatus status : {CoreStatus::connecting, CoreStatus::connected, CoreStatus::disconnected})
        row->addWidget(new CoreStatusButton(status, nullptr, &FrameClock::current()), 0, Qt::AlignVCenter);
    StateContainer* stopped = stateWith([](StateContainer&) {});
    row->addWidget(new StartButton(*stopped, nullptr, &FrameClock::current()));
    // Unlike the stopped button's container, which is left as created, this one has a run time,
    // and its SSID is in the excluded list. A run time of 0 is still a value that has been set.
    StateContainer* suspended = stateWith([](StateContainer& s) {
        s.holder(runTimeProvider).setState(std::int64_t{0});
        s.holder(currentSSIDProvider).setState(std::optional<std::string>("office"));
        s.holder(excludeSSIDsProvider).setState(std::vector<std::string>{"office"});
    });
    row->addWidget(new StartButton(*suspended, nullptr, &FrameClock::current()));
    row->addStretch();
    grid->addWidget(captioned(buttons, QStringLiteral("core status; start stopped and suspended")), 2, 0, 1, 3);
    // Row 3 is empty and takes the spare height, which keeps the three rows above together at the
    // top.
    grid->setRowStretch(3, 1);
    window->show();
    context.advance(std::chrono::milliseconds(600));
    return window;
}

}  // namespace tessarin::gallery
