#pragma once

// A journey runs the application as main() launches it, in this process,
// against our panel and core on loopback, on a fresh home in a temporary
// folder, and drives it through the widgets a user touches. One journey a
// process: CTest starts each (at the size TESSARIN_JOURNEY_SIZE names), and
// a run of the binary that selects several starts a child for each.

#include "app/app_launch.h"
#include "platform/recording_url_launcher.h"
#include "support/fake_services.h"

#include "../standins/panel_harness.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessarin::journey {

using namespace std::chrono_literals;

// The window sizes journeys run at: the desktop layout with its sidebar,
// and the narrow one with the bottom bar.
enum class WindowSize { desktop, narrow };
[[nodiscard]] WindowSize sizeUnderTest();
[[nodiscard]] QSize pixelsOf(WindowSize size);

// The widget and every parent shown: what a user can see.
[[nodiscard]] bool shown(const QWidget* widget);
// Shown and wholly inside each parent up to the window: not placed out of
// sight below a page, say.
[[nodiscard]] bool inSight(const QWidget* widget);
// What a user reads on a widget: its accessible name, a button's or a
// label's text, a field's placeholder, or a painted widget's text property.
[[nodiscard]] bool saysText(const QWidget* widget, const QString& text);
// Every text the widget paints at its present size, children included, as
// it hands it to the painter (a cut text with its ellipsis), in paint order.
[[nodiscard]] QStringList paintedTexts(QWidget* widget);

class Journey : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application on this journey's home at the size under test.
    void launch();
    [[nodiscard]] QWidget* window() const;
    // Saves the window as <folder>/<journey>-<size>-<tag>.png.
    void snapshot(const QString& folder, const QString& tag) const;

    // The shown widget saying `text` (of type T), waiting up to `limit`;
    // null after the limit. Among several, the last one in the tree (the
    // top route's) is taken.
    template <typename T = QWidget>
    T* find(const QString& text, std::chrono::milliseconds limit = 15s) {
        QWidget* found = findWhere([&](QWidget* w) { return qobject_cast<T*>(w) && saysText(w, text); }, limit);
        return qobject_cast<T*>(found);
    }
    QWidget* findWhere(const std::function<bool(QWidget*)>& match, std::chrono::milliseconds limit = 15s);
    // A shown widget of type T (the last in the tree), waiting up to `limit`.
    template <typename T>
    T* findShown(std::chrono::milliseconds limit = 15s) {
        return qobject_cast<T*>(findWhere([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; }, limit));
    }
    // True once some shown widget says `text` within `limit`.
    bool sees(const QString& text, std::chrono::milliseconds limit = 15s) { return find(text, limit) != nullptr; }


    // A click at the widget's centre, as a pointer would give it.
    void click(QWidget* widget);
    void clickText(const QString& text);
    // Finds the shown widget that matches and clicks it, finding it again
    // when it went away meanwhile.
    void clickWhere(const std::function<bool(QWidget*)>& match, const std::string& what);
    // The click itself: false when the widget went away before it.
    bool pressWhenSettled(QWidget* widget);
    // Focuses the field (or the line edit inside it) and types.
    void type(QWidget* field, const QString& text);
    void typeInto(const QString& placeholder, const QString& text);
    // Runs the event loop on the real clock.
    static void pass(std::chrono::milliseconds time);
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

    // The sign-in page with the demo account, waiting for the service home.
    void signIn();
    void waitForHome();
    // The page's back arrow, as a pointer takes it.
    void goBack();
    // The shell's navigation to a page label's item ("仪表盘", "套餐商城", "用户中心").
    void openTab(const QString& label);

    // The shop's premium plan for a quarter with the percent coupon, up to
    // its payment waiting dialog.
    void orderThePremiumPlan();
    // Pays an order on the panel's page the way its button does (a POST).
    bool payAt(const QUrl& paymentUrl);

    // This journey's folders and panel.
    QString homeDir() const;
    QString tempPath(const QString& name) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::PanelProcess> panel_;
    std::string demoEmail_, demoPassword_, giftCard_, percentCoupon_;
    std::shared_ptr<RecordingUrlLauncher> launcher_ = std::make_shared<RecordingUrlLauncher>();
    std::shared_ptr<test::FakeFileDialogs> fileDialogs_ = std::make_shared<test::FakeFileDialogs>();
    AppLaunch app_;
    // A child run of this journey (see runPhase) reuses its parent's folder and panel.
    bool child_ = false;

    // Runs `phase` of the current journey in a child process on the same
    // home and panel; true when it ended with code 0.
    bool runPhase(const std::string& phase);
    // The phase a child process runs, or empty in the parent.
    [[nodiscard]] static std::string phase();
};

}  // namespace tessarin::journey
