// The plans page: its cards at three widths (beside the sidebar on the
// widest), a chosen period on a highlighted card, and its loading, error
// and empty views. No panel runs here: the page is handed its figures.
#include "accel/navigation/accel_sidebar.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/shop/plans_view.h"
#include "providers/container/state_container.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>

namespace tessarin::gallery {
namespace {

// The three forms a plan comes in: one-time only with lines of text, four
// periods with JSON benefits, every period with an HTML description.
std::vector<ApiJson> scenePlans() {
    return {
        ApiJson{{"id", 1}, {"name", "试用套餐"}, {"transfer_enable", 10}, {"onetime_price", 500},
                {"content", "10GB 流量;1 台设备同时在线\n基础线路"}},
        ApiJson{{"id", 2},
                {"name", "标准套餐"},
                {"transfer_enable", 100},
                {"month_price", 1999},
                {"quarter_price", 5499},
                {"half_year_price", 9999},
                {"year_price", 17999},
                {"content", R"([{"feature":"100GB 月流量","support":true},{"feature":"3 台设备同时在线","support":true},)"
                            R"({"feature":"专线节点","support":false},"流媒体解锁"])"}},
        ApiJson{{"id", 3},
                {"name", "高级套餐：全部线路与流媒体解锁的家庭共享版"},
                {"transfer_enable", 300},
                {"month_price", 3999},
                {"quarter_price", 10999},
                {"year_price", 39999},
                {"two_year_price", 69999},
                {"three_year_price", 99999},
                {"onetime_price", 1999999},
                {"content", "<p><b>300GB</b> 月流量，全部线路</p><p>10 台设备&nbsp;同时在线</p>"}},
    };
}

}  // namespace

QWidget* buildPlansScene(const SceneContext& context, PlansMoment moment) {
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    ServiceViewPorts& ports = serviceScenePorts(context);
    const bool withSidebar = moment == PlansMoment::wide || moment == PlansMoment::highlighted;
    int width = 700;
    int height = 760;
    if (withSidebar) {
        width = 1100;
        height = 1080;
    } else if (moment == PlansMoment::narrow) {
        width = 480;
        height = 1620;
    } else if (moment == PlansMoment::medium) {
        height = 1100;
    }
    ports.container.holder(viewSizeProvider).setState(Size{double(width), double(height)});
    ports.container.holder(currentPageLabelProvider).setState(PageLabel::plans);

    auto* window = new QWidget();
    window->setFixedSize(width, height);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new PlansView(ports);
    auto* navigator = new Navigator(page);
    if (withSidebar) layout->addWidget(new AccelSidebarContainer(ports.container, ports.controller, navigator));
    else layout->addWidget(navigator);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    // Without a panel the page's own load fails at once: that is the error view.
    context.advance(std::chrono::milliseconds(100));
    if (moment == PlansMoment::loading) page->showLoading();
    else if (moment == PlansMoment::empty) page->showPlans({});
    else if (moment != PlansMoment::error) page->showPlans(scenePlans());
    if (moment == PlansMoment::highlighted) {
        if (PlanCard* card = page->card(2)) {
            if (QAbstractButton* chip = card->chip(QStringLiteral("年付"))) chip->click();
        }
    }
    context.advance(std::chrono::milliseconds(600));
    return window;
}

}  // namespace tessarin::gallery
