// The pages the account page pushes lie on the page colour of the service
// palette, title bar and body alike, empty or with content, in light and
// in dark: no surface-coloured bar with a seam under it.
#include "accel/views/account/traffic_view.h"
#include "accel/views/invite/invite_view.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/support/tickets_view.h"
#include "accel/views/wallet/deposit_order_page.h"
#include "accel/views/wallet/wallet_view.h"
#include "pages/scaffold.h"
#include "views/service_view_fixture.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Signs in against a scripted server, then shows one page at a time in the fixture's window and
// compares single pixels of a grab with the palette's page colour. The single test runs
// brightness, page and filled or emptied answers as nested loops, and each round builds a new
// page, waits for its loading to end and only then takes the picture. Theme and brightness source
// are shared beyond the test, so teardown puts them back, even when a failed ASSERT leaves the
// loops early.
class ServicePageColoursTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
    }
    void TearDown() override {
        AppColors::setBrightnessSource(nullptr);
        ThemeHost::instance().setTheme(saved);
        ServiceViewTest::TearDown();
    }
    // Makes the route answer with a success envelope around data. The script outlives the page it
    // was set for, so a later filled run has to lift it.
    void empty(const char* path, const ApiJson& data) {
        panel::RouteScript script;
        script.body = QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", ""}, {"data", data}}.dump());
        server->script(QString::fromUtf8(path), script);
    }
    // Waits in real time for the page's answers, the manual clock still.
    void settle(const std::function<bool()>& loading) {
        // Each poll runs the event loop, as the answers arrive through it. A timeout is recorded
        // as a failure, but the colour checks still run.
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !loading();
        }));
        elapse(100ms);
    }

    // Read at construction, before any setTheme in the loops, so it can serve both as the theme to
    // restore and as the source of the primary colour.
    const Theme saved = currentTheme();
};

TEST_F(ServicePageColoursTest, BarAndBodyOnThePageColour) {
    struct Page {
        const char* name;
        const char* route;  // emptied for the empty state; none: no such state
        // Goes under "data" in the answer, so it needs the route's own shape: a bare array for
        // orders, an object with two arrays for invite.
        ApiJson emptyData;
        std::function<std::pair<QWidget*, std::function<bool()>>()> make;
    };
    const std::vector<Page> pages = {
        {"orders", "/user/order/fetch", ApiJson::array(),
         [&] {
             auto* p = new OrdersView(ports());
             return std::pair<QWidget*, std::function<bool()>>{p, [p] { return p->isLoading(); }};
         }},
        {"tickets", "/user/ticket/fetch", ApiJson::array(),
         [&] {
             auto* p = new TicketsView(ports());
             return std::pair<QWidget*, std::function<bool()>>{p, [p] { return p->isLoading(); }};
         }},
        {"traffic", "/user/stat/getTrafficLog", ApiJson::array(),
         [&] {
             auto* p = new TrafficView(ports());
             return std::pair<QWidget*, std::function<bool()>>{p, [p] { return p->isLoading(); }};
         }},
        {"invite", "/user/invite/fetch", ApiJson{{"codes", ApiJson::array()}, {"stat", ApiJson::array()}},
         [&] {
             auto* p = new InviteView(ports());
             // Two loads run here, and the page counts as settled only when both are over.
             return std::pair<QWidget*, std::function<bool()>>{
                 p, [p] { return p->isLoading() || p->isLoadingDetails(); }};
         }},
        {"wallet", nullptr, nullptr,
         [&] {
             auto* p = new WalletView(ports());
             return std::pair<QWidget*, std::function<bool()>>{p, [p] { return p->isLoading(); }};
         }},
        {"deposit", nullptr, nullptr,
         [&] {
             auto* p = new DepositOrderPage(ports(), {"20260101000001", 50, std::nullopt, {}});
             return std::pair<QWidget*, std::function<bool()>>{p, [p] { return p->isLoading(); }};
         }},
    };
    // Four pages have a route and run twice, two run once: 10 pictures per brightness, 20 in all.
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        AppColors::setBrightnessSource([brightness] { return brightness; });
        ThemeHost::instance().setTheme(Theme::build(saved.colors.primary, brightness));
        // Read after the source and theme are switched; taken earlier, it could be the previous
        // round's colour.
        const QColor pageBg = AppColors::pageBg();
        for (const Page& page : pages) {
            for (const bool emptied : {false, true}) {
                if (emptied && !page.route) continue;
                SCOPED_TRACE(std::string(page.name) + (emptied ? " empty " : " loaded ") +
                             (brightness == Brightness::dark ? "dark" : "light"));
                // The light round leaves its routes emptied, so the filled run in the dark round
                // must unscript first.
                if (emptied) empty(page.route, page.emptyData);
                else if (page.route) server->unscript(QString::fromUtf8(page.route));
                nav.reset();
                auto [widget, loading] = page.make();
                show(widget);
                settle(loading);
                const CommonScaffold* scaffold = widget->findChild<CommonScaffold*>();
                ASSERT_NE(scaffold, nullptr);
                // This is the colour the scaffold reports; the pixels below show what is really
                // painted, including any child lying over it.
                EXPECT_EQ(scaffold->barColor(), pageBg);
                const QImage shot = window.grab().toImage();
                const QPoint bar = scaffold->topBar()->mapTo(&window, QPoint(2, 2));
                // Names the widgets from the deepest one at the point up to the window, as in
                // "Inner<Outer<", to show in a failure message who painted there.
                const auto whoIs = [&](QPoint at) {
                    std::string chain;
                    for (QWidget* w = window.childAt(at); w; w = w->parentWidget())
                        chain += std::string(w->metaObject()->className()) + "<";
                    return chain;
                };
                // rgb() compares 8-bit channels and leaves alpha out.
                EXPECT_EQ(shot.pixelColor(bar).rgb(), pageBg.rgb()) << "the bar " << whoIs(bar);
                // Under the bar and at the foot, beside the content's margins.
                const QPoint under = scaffold->topBar()->mapTo(&window, QPoint(2, scaffold->topBar()->height() + 1));
                EXPECT_EQ(shot.pixelColor(under).rgb(), pageBg.rgb()) << "just under the bar " << whoIs(under);
                // Third row from the bottom: in a picture 600 high, y is 597 and the last row 599.
                EXPECT_EQ(shot.pixelColor(2, shot.height() - 3).rgb(), pageBg.rgb()) << "the foot";
            }
        }
    }
}

}  // namespace
}  // namespace tessarin
