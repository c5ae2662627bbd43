// The usage manager mounted with the signed-in home, against tessarinPanel:
// the home's appearance refreshes at once, and an exhausted plan shows the
// dialog once, whose "查看套餐" turns to the plans page.
#include "accel/views/home/exhausted_dialog.h"
#include "accel/views/home/usage_scope.h"

#include "accel/usage/subscribe_usage.h"
#include "panel_api_fixture.h"
#include "providers/container/state_container.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "widgets/buttons.h"
#include "widgets/navigator.h"
#include "widgets/text_button.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

const QString kUsageRoute = QStringLiteral("/user/getSubscribe");

class UsageScopeTest : public test::PanelApiFixture {
protected:
    void SetUp() override {
        PanelApiFixture::SetUp();
        clock.makeCurrent();
        AuthService::saveAuth("auth-one-0123456789", "token-one");
        window.resize(480, 600);
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(480, 600);
        window.show();
        container.holder(runTimeProvider).setState(std::int64_t{0});  // the proxy runs
    }
    void TearDown() override {
        scope.reset();
        PanelApiFixture::TearDown();
    }
    void answer(const std::string& data) {
        server->script(kUsageRoute, {200, QByteArray::fromStdString(R"({"status":"success","data":)" + data + "}")});
    }
    int requests() const {
        int count = 0;
        for (const auto& request : server->requests()) count += request.path == kUsageRoute.toUtf8();
        return count;
    }
    void mount() {
        SubscribeUsageManager::Deps deps;
        deps.usage = &usage;
        deps.scheduler = &scheduler;
        deps.afterNextFrame = [this](std::function<void()> task) { frames.push_back(std::move(task)); };
        deps.dialogs = &dialogs;
        home = new QWidget();
        scope = std::make_unique<UsageScope>(container, home, std::move(deps));
    }
    // One frame, then the fetch it started answered, then what that schedules.
    void frame() {
        auto due = std::move(frames);
        frames.clear();
        for (auto& task : due) task();
        ASSERT_TRUE(test::waitUntil([this] { return !usage.fetching(); }));
        scheduler.advance(1000ms);
        clock.tick();
    }
    [[nodiscard]] ExhaustedDialog* dialog() const {
        return nav->topRoute() ? qobject_cast<ExhaustedDialog*>(nav->topRoute()->page()) : nullptr;
    }

    ManualScheduler scheduler;
    FrameClock clock{scheduler};
    StateContainer container;
    SubscribeUsage usage;
    QWidget window;
    Navigator* nav = nullptr;
    NavigatorExhaustedDialogs dialogs{[this]() -> QWidget* { return nav; },
                                      [this] { container.holder(currentPageLabelProvider).setState(PageLabel::plans); }};
    std::vector<std::function<void()>> frames;
    QWidget* home = nullptr;
    std::unique_ptr<UsageScope> scope;
};

TEST_F(UsageScopeTest, TheHomeRefreshesAtOnceAndAnExhaustedPlanWarnsOnceThenTurnsToPlans) {
    answer(R"({"transfer_enable":100,"u":60,"d":40})");
    mount();
    EXPECT_EQ(home->parentWidget(), scope.get());
    EXPECT_EQ(requests(), 0);
    frame();  // the first frame after the home appeared: refresh
    EXPECT_GE(requests(), 1);
    ASSERT_TRUE(usage.isExhausted());
    frame();  // the dialog waits for the next frame
    ExhaustedDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QString::fromUtf8("套餐流量已用尽"));
    EXPECT_EQ(shown->dismissButton()->text(), QString::fromUtf8("知道了"));
    EXPECT_EQ(shown->viewPlansButton()->text(), QString::fromUtf8("查看套餐"));
    EXPECT_EQ(shown->viewPlansButton()->role(), ButtonRole::filled);

    // The same exhaustion again adds no second dialog.
    const int routes = nav->routeCount();
    (void)usage.refresh();
    frame();
    frame();
    EXPECT_EQ(nav->routeCount(), routes);

    shown->viewPlansButton()->click();
    ASSERT_TRUE(test::waitUntil([this] {
        scheduler.advance(100ms);
        clock.tick();
        return container.read(currentPageLabelProvider) == PageLabel::plans;
    }));
    EXPECT_EQ(nav->routeCount(), 1);

    // The home gone (the sign-in page replaced it): nothing more is fetched.
    scope.reset();
    const int before = requests();
    scheduler.advance(std::chrono::seconds(SubscribeUsageManager::kInterval) + 1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(), before);
}

}  // namespace
}  // namespace tessarin
