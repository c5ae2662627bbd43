// The service view kit: snack bars of each kind, the confirmation, the
// progress overlay and guarded rich text, in the service palette.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// A page on the palette's background with a heading and a few buttons.
class ServiceKitPage final : public QWidget {
public:
    // Reads the palette's colours while it builds, so the brightness source must be set before a
    // page is created. The page has no parent until a layout takes it.
    explicit ServiceKitPage(const QString& heading) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        auto* title = new QLabel(heading);
        title->setFont(authFont(20, 700));
        // Works on a copy because palette() returns a const reference; the change takes effect
        // only through setPalette(). The heading keeps this colour, while paintEvent() looks its
        // own up on each paint.
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, AppColors::textPrimary());
        title->setPalette(palette);
        column->addWidget(title);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new ServiceButton(QStringLiteral("立即订阅"), ServiceButton::Look::filled));
        row->addWidget(new ServiceButton(QStringLiteral("查看详情"), ServiceButton::Look::outlined));
        auto* busy = new ServiceButton(QStringLiteral("检查中..."), ServiceButton::Look::outlined);
        busy->setBusy(true);
        row->addWidget(busy);
        // Takes up the spare width so that the buttons stay together on the left.
        row->addStretch(1);
        column->addLayout(row);
        // Pushes the heading and buttons to the top and leaves the lower part of the page empty.
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::pageBg());
    }
};

// The context's scheduler is null when the gallery runs live; the snack bars then use the
// interface's own.
Scheduler& kitSchedulerOf(const SceneContext& context) {
    return context.scheduler ? *context.scheduler : uiScheduler();
}

// Puts the content into a parentless window of fixed size, shown off screen and laid out at once.
// The layout makes the content a child of the window, so deleting the window deletes both.
QWidget* kitFramed(QWidget* content, QSize size) {
    auto* window = new QWidget();
    window->setFixedSize(size);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    return window;
}

}  // namespace

// Takes one of two paths: the snack bars get a page each in a row and return early, while the
// other moments open one dialog or overlay over a single page inside a Navigator.
QWidget* buildServiceKitScene(const SceneContext& context, ServiceKitMoment moment) {
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    using namespace std::chrono_literals;
    if (moment == ServiceKitMoment::snackBars) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        struct Bar {
            QString heading;
            std::function<void(SnackBarHost&)> show;
        };
        const std::vector<Bar> bars = {
            {QStringLiteral("成功"), [](SnackBarHost& h) { h.showSuccess(QStringLiteral("支付成功！正在更新订阅...")); }},
            {QStringLiteral("失败"), [](SnackBarHost& h) { h.showFailure(QStringLiteral("订单创建失败：余额不足，请先充值后再试")); }},
            {QStringLiteral("输入检查"), [](SnackBarHost& h) { h.showMessage(QStringLiteral("请输入有效的金额")); }},
            {QStringLiteral("常驻"), [](SnackBarHost& h) {
                 // The action needs a callback, but the empty one does nothing when the button is
                 // pressed.
                 h.showPersistent(QStringLiteral("当前没有可用套餐，请先购买套餐"), QStringLiteral("去购买"), [] {});
             }},
        };
        // Keeps each host with its show function, because the bars are shown only after all pages
        // are in the window.
        std::vector<std::pair<SnackBarHost*, std::function<void(SnackBarHost&)>>> hosts;
        for (const auto& bar : bars) {
            auto* page = new ServiceKitPage(bar.heading);
            hosts.emplace_back(new SnackBarHost(page, kitSchedulerOf(context)), bar.show);
            layout->addWidget(page);
        }
        // 1523 wide: four columns of 380 and three gaps of 1 from the layout's spacing. A fifth
        // bar would need 5 * 380 + 4.
        QWidget* window = kitFramed(row, {4 * 380 + 3, 300});
        // Runs after kitFramed() has laid out the row, so each host's page already has its final
        // size.
        for (auto& [host, show] : hosts) show(*host);
        context.advance(100ms);
        return window;
    }
    auto* page = new ServiceKitPage(QStringLiteral("服务组件"));
    auto* root = new Navigator(page);
    QWidget* window = kitFramed(root, {480, 640});
    // Gives the page its first frames before anything opens over it.
    context.advance(100ms);
    switch (moment) {
    case ServiceKitMoment::confirm: {
        ConfirmOptions options{QStringLiteral("取消订单"), QStringLiteral("确定要取消该订单吗？取消后需要重新下单。")};
        // These options only change how the question looks and reads; its answer is discarded, so
        // nothing is cancelled.
        options.destructive = true;
        options.confirmText = QStringLiteral("取消订单");
        options.cancelText = QStringLiteral("再想想");
        (void)showConfirm(page, options);
        break;
    }
    // The result is dropped and nothing here closes the overlay, so it is still up when the scene
    // returns.
    case ServiceKitMoment::progress: (void)showProgress(page, QStringLiteral("正在创建订单...")); break;
    case ServiceKitMoment::richText: {
        auto* text = new SafeRichText(nullptr);
        // Mixes headings, lists, emphasis and a link with a script element and an inline colour,
        // so the scene shows how SafeRichText treats each of them.
        text->setHtmlContent(QStringLiteral(
            "<h3>线路维护通知</h3><p>香港 02 今晚 <b>23:00</b> 维护一小时，期间请切换到 <i>自动选择</i>。</p>"
            "<ul><li>日本节点不受影响</li><li>维护后自动恢复</li></ul>"
            "<p>详情见<a href=\"https://status.example.com\">状态页</a>。</p>"
            "<script>alert(1)</script><p style=\"color:red\">样式被移除</p>"));
        auto* close = new ServiceButton(QStringLiteral("关闭"), ServiceButton::Look::filled);
        auto* dialog = new ServiceDialog(QStringLiteral("公告"), text, {close});
        (void)showServiceDialog(page, dialog, true);
        break;
    }
    // Returned above already. The case stays so that the switch, which has no default, names every
    // moment and compilers can warn about a new one.
    case ServiceKitMoment::snackBars: break;
    }
    // Brings the dialog or overlay to 400 ms after opening, 500 ms into the scene.
    context.advance(400ms);
    return window;
}

}  // namespace tessarin::gallery
