// The service home page and the desktop sidebar, as a signed-in user sees
// them before the panel has answered (no panel runs here).
#include "accel/api/api_client.h"
#include "accel/module/accel_controller.h"
#include "accel/navigation/accel_sidebar.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/home/home_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/recording_url_launcher.h"
#include "providers/global_state.h"
#include "providers/container/state_container.h"
#include "providers/runtime/families.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPromise>

#include <memory>
#include <vector>

namespace tessarin::gallery {
namespace {

// What one scene's views hold on to; kept for the gallery's run.
struct HomeSceneRun {
    // Declared first so it is destroyed last: the controller and the ports below are both built on
    // this container.
    std::unique_ptr<StateContainer> container = std::make_unique<StateContainer>();
    // Declared before `usage`, which is given its raw pointer, so the client is still there when
    // `usage` is destroyed.
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SubscribeUsage> usage;
    std::unique_ptr<AccelController> controller;
    RecordingUrlLauncher launcher;
    NullFilePicker picker;
    std::unique_ptr<ServiceViewPorts> ports;
};

// Each call appends a fresh run and nothing removes one, so two scenes do not share a container or
// launcher, and the returned reference stays valid for as long as `runs` exists.
HomeSceneRun& newHomeSceneRun(const SceneContext& context) {
    // Holding pointers keeps every run at its address when the vector grows. Storing the runs by
    // value would move them and break the pointers between their members.
    static std::vector<std::unique_ptr<HomeSceneRun>> runs;
    auto& run = *runs.emplace_back(std::make_unique<HomeSceneRun>());
    ApiClient::Options options;
    options.baseUrl = [] { return std::string(); };  // no panel: every call fails at once
    options.authData = [] { return std::string(); };
    run.client = std::make_unique<ApiClient>(options);
    run.usage = std::make_unique<SubscribeUsage>(run.client.get());
    AccelController::Deps deps;
    deps.container = run.container.get();
    deps.launcher = &run.launcher;
    run.controller = std::make_unique<AccelController>(deps);
    Scheduler& scheduler = context.scheduler ? *context.scheduler : uiScheduler();
    // The values go by position, so they must follow the order in which ServiceViewPorts declares
    // its fields. The scheduler is the one `advance` moves, or the live one when the context has
    // none.
    run.ports = std::make_unique<ServiceViewPorts>(ServiceViewPorts{*run.client, *run.usage, *run.controller, nullptr,
                                                                    run.launcher, systemClipboard(), run.picker,
                                                                    *run.container, scheduler, nullptr});
    return run;
}

}  // namespace

// Builds a new run on each call. A caller that wants two views to share state must keep the
// reference instead of calling again.
ServiceViewPorts& serviceScenePorts(const SceneContext& context) { return *newHomeSceneRun(context).ports; }

QWidget* buildServiceHomeScene(const SceneContext& context, ServiceHomeMoment moment) {
    // Installed before any widget is built, because constructors may already read colours. Passing
    // a function instead of a value lets the brightness follow the current theme.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    HomeSceneRun& run = newHomeSceneRun(context);
    StateContainer& container = *run.container;
    const bool narrow = moment == ServiceHomeMoment::narrow;
    const int width = narrow ? 480 : 1100;
    const int height = 820;
    // The state is filled in before the widgets exist, so they find it at construction. The size
    // must match the fixed window size below.
    container.holder(viewSizeProvider).setState(Size{double(width), double(height)});
    container.holder(currentPageLabelProvider).setState(PageLabel::home);
    // Only the connected moment sets a run time; the others keep the provider's initial value.
    if (moment == ServiceHomeMoment::connected) container.holder(runTimeProvider).setState(std::int64_t(61000));
    if (moment == ServiceHomeMoment::loadingStrip) container.holder(loadingProvider(LoadingTag::proxies)).setState(true);

    auto* window = new QWidget();
    window->setFixedSize(width, height);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* home = new AccelHomeView(*run.ports);
    auto* navigator = new Navigator(home);
    // The sidebar container is used at both widths here, and the narrow moment differs only in its
    // size. buildAccountScene instead leaves it out on narrow windows.
    layout->addWidget(new AccelSidebarContainer(container, *run.controller, navigator));
    // Must be set before show(): the widgets then go through showing and layout as usual without a
    // window appearing on screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // Applies the geometry now instead of waiting for the event loop to deliver a layout request.
    layout->activate();
    context.advance(std::chrono::milliseconds(600));
    return window;
}

QWidget* buildAccountScene(const SceneContext& context, AccountMoment moment) {
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    HomeSceneRun& run = newHomeSceneRun(context);
    StateContainer& container = *run.container;
    const bool narrowDesktop = moment == AccountMoment::loaded601 || moment == AccountMoment::loaded700;
    // `wide` means "with the sidebar", not a certain width, so the 601 and 700 windows count as
    // wide too.
    const bool wide = moment == AccountMoment::loaded || narrowDesktop;
    int width = wide ? 1100 : 480;
    if (moment == AccountMoment::loaded601) width = 601;
    if (moment == AccountMoment::loaded700) width = 700;
    // For example, loaded is 1100 by 1240, loaded601 is 601 by 1240, noUsage is 480 by 1240, and
    // error and the logout moments are 480 by 820.
    const int height = wide || moment == AccountMoment::noUsage ? 1240 : 820;
    container.holder(viewSizeProvider).setState(Size{double(width), double(height)});
    container.holder(currentPageLabelProvider).setState(PageLabel::profile);
    // The start sequence sets the package; the menu's update entry names its version.
    if (!globalState().packageInfo.isSet())
        globalState().packageInfo.set(PackageInfo{"Tessarin", "com.bexlor.tessarin", "1.0.0", "1"});

    auto* window = new QWidget();
    window->setFixedSize(width, height);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ProfileView(*run.ports);
    auto* navigator = new Navigator(page);
    if (wide) layout->addWidget(new AccelSidebarContainer(container, *run.controller, navigator));
    else layout->addWidget(navigator);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    // Lets the page's first frames pass before data is handed to it. The error moment gets no data
    // afterwards and keeps what the page reached by itself.
    context.advance(std::chrono::milliseconds(100));
    // In seconds, as the basis for an expiry five days ahead (5 * 86400), so the remaining time is
    // the same whenever the gallery runs.
    const auto now = QDateTime::currentSecsSinceEpoch();
    if (moment == AccountMoment::loaded || narrowDesktop) {
        // The LL suffix keeps the products in 64 bits: 41 * 1073741824 is 44023414784, far beyond
        // a 32-bit int.
        page->showUserData(ApiJson{{"email", "demo@tessarin.example"},
                                   {"plan_id", 2},
                                   {"plan", {{"name", "高级套餐"}}},
                                   {"expired_at", now + 5 * 86400},
                                   {"u", 41LL * 1073741824},
                                   {"d", 52LL * 1073741824},
                                   {"transfer_enable", 100LL * 1073741824},
                                   {"reset_day", 12}});
    } else if (moment != AccountMoment::error) {
        // Reached by noUsage and both logout moments, so the logout dialogs open over a page
        // without usage data.
        page->showUserData(std::nullopt);
    }
    if (moment == AccountMoment::logoutConfirm || moment == AccountMoment::logoutProgress) {
        // A clean-up that ends only with the page.
        auto never = std::make_shared<QPromise<void>>();
        // The future stays unfinished while the lambda holds the promise. Destroying an unfinished
        // QPromise cancels its future, which would end the wait, hence the shared pointer.
        never->start();
        // Replaces the steps before handleLogout() runs, so that confirming waits on the future
        // above.
        page->setLogoutSteps([never] { return never->future(); });
        page->handleLogout();
        context.advance(std::chrono::milliseconds(600));
    }
    // Continues from the confirmation opened by the block above, so both blocks must accept
    // logoutProgress.
    if (moment == AccountMoment::logoutProgress) {
        // The button is found by its label. If the confirmation's wording changes, nothing is
        // clicked and the scene stays on the confirmation.
        for (auto* button : window->findChildren<ServiceButton*>())
            if (button->text() == QStringLiteral("确定退出")) button->click();
        // The confirmation leaves first; the progress comes in on the next frames.
        context.advance(std::chrono::milliseconds(600));
    }
    // Runs for every moment: a loaded page has had 700 ms in all by the end, logoutProgress 1900
    // ms (100 + 600 + 600 + 600).
    context.advance(std::chrono::milliseconds(600));
    return window;
}

}  // namespace tessarin::gallery
