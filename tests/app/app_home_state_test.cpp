// The shell in the running application follows the run's page label, and
// the shell's own taps write it.
#include "app/app_home_state.h"

#include "accel/module/accel_controller.h"
#include "pages/home_page.h"
#include "pages/navigation_bar.h"
#include "pages/placeholder_page.h"
#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class AppHomeStateTest : public test::ManualClockTest {
protected:
    AppHomeStateTest() {
        setHomeStatePort(&state);
        home = new HomePage(state, nullptr, &clock);
        auto* root = new Navigator(home, nullptr, &clock);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        window.resize(1000, 700);
        window.show();
        layout->activate();
        settle();
    }
    ~AppHomeStateTest() override { setHomeStatePort(nullptr); }

    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(1000ms);
        QCoreApplication::sendPostedEvents();
    }
    void tap(int i) {
        NavigationBar* bar = home->rail();
        const QPoint at = bar->destinationRect(i).center();
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &e);
        }
        settle();
    }
    [[nodiscard]] PageLabel shown() const {
        return qobject_cast<PlaceholderPage*>(home->pageView()->pageAt(home->pageView()->currentIndex()))->label();
    }

    StateContainer container;
    AppHomeState state{container, [] { return nullptr; }};
    QWidget window;
    HomePage* home = nullptr;
};

TEST_F(AppHomeStateTest, TheLabelIsTheOneSourceBothWays) {
    EXPECT_EQ(shown(), PageLabel::home);

    // The service controller moves the visible page and the highlight.
    AccelController controller(AccelController::Deps{&container});
    controller.toPage(PageLabel::profile);
    settle();
    EXPECT_EQ(shown(), PageLabel::profile);
    EXPECT_EQ(home->rail()->selectedIndex(), 2);

    // A tap writes the run's label.
    tap(1);
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::plans);
    EXPECT_EQ(shown(), PageLabel::plans);

    // A label no item carries (a profile added from a link) keeps the page
    // and highlights the first item.
    container.holder(currentPageLabelProvider).toProfiles();
    settle();
    EXPECT_EQ(state.currentPageLabel(), PageLabel::profiles);
    EXPECT_EQ(shown(), PageLabel::plans);
    EXPECT_EQ(home->rail()->selectedIndex(), 0);
}

}  // namespace
}  // namespace tessarin
