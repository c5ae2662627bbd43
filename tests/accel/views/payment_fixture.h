#pragma once

// What the payment tests share: a page with a bar host under the dialogs,
// scripted panel answers, the check requests the stand-in saw, and an
// import service that records the imports it was asked to start.

#include "accel/api/console_line.h"
#include "accel/subscription/subscription_service.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/snack_bar.h"
#include "providers/runtime/view_holders.h"
#include "service_view_fixture.h"
#include "widgets/navigator.h"

#include <QTest>

namespace tessarin::test {

class PaymentTest : public ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        SubscriptionService::Ports recording;
        recording.panelGet = [this](const std::string& path) {
            imports.push_back(path);
            return QtFuture::makeReadyFuture(ApiResponse{});
        };
        recording.log = [](const char*, LogLevel, const std::string&) {};
        subscriptions = std::make_unique<SubscriptionService>(recording);
        ports().subscriptions = subscriptions.get();
        setConsoleLineSink([this](const std::string& line) { console.push_back(line); });
        signIn();
        server->clearRequests();
    }
    void TearDown() override {
        setConsoleLineSink({});
        nav.reset();
        subscriptions.reset();
        ServiceViewTest::TearDown();
    }

    // A fresh page with a bar host as the window's root page.
    QWidget* openPage() {
        nav.reset();
        auto* page = new QWidget;
        host = new SnackBarHost(page, scheduler);
        return show(page);
    }

    static QByteArray envelope(const ApiJson& data, const char* status = "success", const char* message = "") {
        return QByteArray::fromStdString(ApiJson{{"status", status}, {"message", message}, {"data", data}}.dump());
    }
    // The route answers with this body from now on (held back on `hold`).
    void answer(const QString& path, const QByteArray& body, bool hold = false) {
        panel::RouteScript script;
        script.body = body;
        script.hold = hold;
        server->script(path, script);
    }
    [[nodiscard]] int requestsTo(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    [[nodiscard]] const panel::LoggedRequest* lastRequestTo(const QByteArray& path) const {
        const auto& all = server->requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->path == path) return &*it;
        return nullptr;
    }
    // Waits in real time, the manual clock standing still.
    bool until(const std::function<bool()>& done) {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    // The button of the dialog on top (objectName "confirm" or "cancel").
    [[nodiscard]] QAbstractButton* dialogButton(const char* name) const {
        auto* dialog = top<ServiceDialog>();
        return dialog ? dialog->findChild<QAbstractButton*>(QString::fromUtf8(name)) : nullptr;
    }
    void tap(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        elapse(std::chrono::milliseconds(400));
    }
    // Taps the scrim beside the dialog on top.
    void tapOutside() {
        QWidget* layer = top<ServiceDialog>();
        while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
        ASSERT_NE(layer, nullptr);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
        elapse(std::chrono::milliseconds(400));
    }
    [[nodiscard]] auto pageLabel() const { return container->read(currentPageLabelProvider); }

    SnackBarHost* host = nullptr;
    std::unique_ptr<SubscriptionService> subscriptions;
    std::vector<std::string> imports;
    std::vector<std::string> console;
};

}  // namespace tessarin::test
