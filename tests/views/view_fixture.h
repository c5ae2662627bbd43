#pragma once

// A window with a navigator over a page, a home state on the wide layout,
// the English catalogue and a state container with default settings.

#include "l10n/l10n.h"
#include "models/config.h"
#include "pages/home_state_port.h"
#include "pages/list_item.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"
#include "widgets/list_tile.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace tessarin::test {

class ViewTest : public ManualClockTest {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    ViewTest() {
        setHomeStatePort(&state);
        state.setViewWidth(800);
        window.resize(800, 700);
        root = new QWidget;
        column = new QVBoxLayout(root);
        column->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(root, &window, &clock);
        nav->resize(800, 700);
        window.show();
    }
    ~ViewTest() override {
        delete nav;
        QCoreApplication::sendPostedEvents();
        keep = {};
        container.reset();
        setHomeStatePort(nullptr);
    }

    // Puts the widget on the root page and lays it out.
    template <typename W>
    W* show(W* widget) {
        column->addWidget(widget);
        settle();
        return widget;
    }
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(std::chrono::milliseconds(400));
        QCoreApplication::sendPostedEvents();
    }
    template <typename D>
    D* top() const {
        return qobject_cast<D*>(nav->topRoute()->page());
    }
    QWidget* topPage() const { return nav->topRoute()->page(); }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // A tap on the row's title, away from its controls.
    static void tapRow(ListItem* item) { item->tap(); }

    // One value of the settings document.
    Json at(const QStringList& path) {
        Json node = container->read(configProvider).toJson();
        for (const QString& key : path) node = node.at(key.toStdString());
        return node;
    }
    StateContainer& c() { return *container; }

    LocalHomeState state{{}};
    QWidget window;
    QWidget* root = nullptr;
    QVBoxLayout* column = nullptr;
    Navigator* nav = nullptr;
    std::unique_ptr<StateContainer> container = std::make_unique<StateContainer>();
    // Keeps every settings holder alive, as the save listener does in the app.
    Subscription keep = container->listen(configProvider, [](const std::optional<Config>&, const Config&) {});
};

}  // namespace tessarin::test
