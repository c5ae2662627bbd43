#pragma once

// The snack bars of a service page: one bar at a time at the page's bottom,
// the rest waiting in order. Timed bars end after 4 s on the page's
// scheduler; a persistent bar stays until its close button or its one
// action (which closes it and then runs once).
//
//   auto* host = new SnackBarHost(page, ports.scheduler);   // the page owns it
//   host->showSuccess("支付成功！");
//   host->showFailure(response.message.value_or("操作失败"));
//   host->showMessage("请输入金额");                       // input checks
//   host->showPersistent("当前没有可用套餐，请先购买套餐", "去购买", [&] { toPlans(); });
//
// A sheet or dialog reaches the bar host of the page beneath through
// SnackBarHost::of(itself); what it shows there stays after it closes.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace tessarin {

class Navigator;

class Scheduler;
class ServiceButton;

struct SnackBarStyle {
    static constexpr std::chrono::milliseconds duration{4000};
    static constexpr int margin = 16;
    static constexpr int maxWidth = 560;
    static constexpr int minHeight = 48;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 12;
    static constexpr int gap = 8;
    static constexpr int closeSize = 32;
    static constexpr double radius = 12;
    static constexpr int pixelSize = 14;
};

enum class SnackKind {
    plain,    // input checks: the inverse surface of the palette
    success,  // the success green
    failure,  // the failure red
};

class SnackBarHost final : public QWidget {
    Q_OBJECT
public:
    // Lies over `page`'s bottom edge and follows its size; `page` owns it.
    SnackBarHost(QWidget* page, Scheduler& scheduler);
    ~SnackBarHost() override;

    // The host for `context`: that of the page it lies on, or, from inside a
    // sheet or dialog, that of the nearest page beneath on its navigator.
    [[nodiscard]] static SnackBarHost* of(const QWidget* context);
    // The host of the page in view under route `routeIndex` of `navigator`
    // (the nearest route beneath with a page shown, then the navigators
    // around it): hidden tabs and covered routes are passed over.
    [[nodiscard]] static SnackBarHost* beneath(const Navigator* navigator, int routeIndex);

    void showMessage(const QString& text, SnackKind kind = SnackKind::plain);
    void showSuccess(const QString& text) { showMessage(text, SnackKind::success); }
    void showFailure(const QString& text) { showMessage(text, SnackKind::failure); }
    // Stays until closed; the action closes it, then runs once.
    void showPersistent(const QString& text, const QString& actionLabel, std::function<void()> onAction);
    // Closes the bar on screen; the next one in line follows.
    void dismissCurrent();
    // Closes the bar on screen and drops every waiting one.
    void clearAll();

    // What is on screen, for tests and the gallery.
    [[nodiscard]] bool isShowing() const { return current_.has_value(); }
    [[nodiscard]] QString currentText() const { return current_ ? current_->text : QString(); }
    [[nodiscard]] std::optional<SnackKind> currentKind() const;
    [[nodiscard]] bool currentIsPersistent() const { return current_ && current_->persistent; }
    [[nodiscard]] int waitingCount() const { return int(waiting_.size()); }
    [[nodiscard]] ServiceButton* actionButton() const { return action_; }
    [[nodiscard]] QWidget* closeButton() const { return close_; }
    // Where the bar lies in the page (the host keeps room for its shadow).
    [[nodiscard]] QRect barGeometry() const;
    // The text's lines as the bar wraps them.
    [[nodiscard]] QStringList shownLines() const;
    // The bar's colour for a kind in the current brightness.
    [[nodiscard]] static QColor background(SnackKind kind);
    [[nodiscard]] static QColor foreground(SnackKind kind);

signals:
    void currentChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        std::uint64_t id = 0;
        QString text;
        SnackKind kind = SnackKind::plain;
        bool persistent = false;
        QString actionLabel;
        std::function<void()> onAction;
    };
    void enqueue(Entry entry);
    void showNext();
    void place();
    [[nodiscard]] QRect barRect() const;
    [[nodiscard]] int textWidth(int barWidth) const;
    [[nodiscard]] int barHeight(int barWidth) const;
    void runAction();

    Scheduler& scheduler_;
    QPointer<QWidget> page_;
    std::deque<Entry> waiting_;
    std::optional<Entry> current_;
    std::uint64_t nextId_ = 1;
    std::uint64_t timer_ = 0;
    ServiceButton* action_ = nullptr;
    QWidget* close_ = nullptr;
};

}  // namespace tessarin
