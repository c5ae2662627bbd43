#pragma once

// The dialogs of the service views: the dialog frame in the service
// palette, the yes/no confirmation, and the progress overlay of a running
// step. All open on the root navigator of the widget they are given.
//
//   auto answer = showConfirm(page, {"取消订单", "确定要取消该订单吗？"});
//   answer.then(page, [](std::optional<bool> yes) { if (yes.value_or(false)) ... });
//
//   ProgressGuard busy(showProgress(page, "正在创建订单..."));  // closes on scope exit
//   ...; busy.handle().close();                                  // or earlier

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessarin {

class Navigator;
class Route;

struct ServiceDialogStyle {
    static constexpr int padding = 24;
    static constexpr int titleGap = 16;
    static constexpr int actionsGap = 24;
    static constexpr int actionSpacing = 8;
    static constexpr int maxWidth = 400;
    static constexpr int minWidth = 280;
    // Kept free around the dialog inside the window.
    static constexpr int viewMargin = 48;
    static constexpr double radius = 24;
    static constexpr int titlePixelSize = 18;
    static constexpr int bodyPixelSize = 14;
};

// Title, content and the actions at the end, on the palette's surface with
// a border. The content is owned by the dialog.
class ServiceDialog : public QWidget {
    Q_OBJECT
public:
    ServiceDialog(const QString& title, QWidget* content, std::vector<QWidget*> actions = {},
                  QWidget* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QWidget* content() const { return content_; }
    [[nodiscard]] QSize sizeHint() const override;
    // Closes the route this dialog is the page of (only that route, even
    // when another lies above it) with the value.
    void closeWith(std::optional<QVariant> value);
    // The content's width from the window's, instead of the standard width.
    void setContentWidthRule(std::function<int(int windowWidth)> rule) { contentWidth_ = std::move(rule); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int widthFor() const;
    QLabel* title_;
    QWidget* content_;
    QVBoxLayout* layout_;
    std::function<int(int)> contentWidth_;
};

// A title row for a dialog built without the frame's plain title: an icon
// in textPrimary, then the title.
QWidget* serviceDialogTitle(const QString& icon, const QString& title);

// Whether the route `page` is (part of) the page of still stands on its
// navigator: false once it is popping or gone, or without a navigator.
[[nodiscard]] bool isRouteOpen(QWidget* page);
// Closes exactly that route with the value; false when it is not open.
bool closeRouteOf(QWidget* page, std::optional<QVariant> value = std::nullopt);

// Pushes a dialog on the root navigator of `context`. `dismissible`: a tap
// outside and Esc close it without a value. None when there is no navigator.
QFuture<std::optional<QVariant>> showServiceDialog(QWidget* context, ServiceDialog* dialog, bool dismissible);

struct ConfirmOptions {
    QString title;
    QString message;
    QString confirmText = QStringLiteral("确定");
    QString cancelText = QStringLiteral("取消");
    // The confirming action in the failure red (delete, cancel an order).
    bool destructive = false;
    // Taps outside and Esc do nothing; only the two buttons answer.
    bool ignoreOutsideTap = false;
};

// True for the confirming button, false for cancel, none for a tap outside
// (which counts as no) or without a navigator.
QFuture<std::optional<bool>> showConfirm(QWidget* context, const ConfirmOptions& options);

// The spinner and text of a step that must not be interrupted: no tap
// outside or Esc closes it. The handle closes exactly its own route, also
// when another dialog has opened above it since; closing twice, or after
// the navigator is gone, does nothing. Copies share the one route.
class ProgressHandle {
public:
    ProgressHandle() = default;
    void close() const;
    [[nodiscard]] bool isOpen() const;

private:
    friend ProgressHandle showProgress(QWidget* context, const QString& text);
    struct State {
        QPointer<Navigator> navigator;
        QPointer<Route> route;
    };
    std::shared_ptr<State> state_;
};

// Without a navigator the handle is closed from the start.
[[nodiscard]] ProgressHandle showProgress(QWidget* context, const QString& text);

// Closes its handle when it goes out of scope, however the scope is left.
class ProgressGuard {
public:
    explicit ProgressGuard(ProgressHandle handle) : handle_(std::move(handle)) {}
    ~ProgressGuard() { handle_.close(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
    [[nodiscard]] const ProgressHandle& handle() const { return handle_; }

private:
    ProgressHandle handle_;
};

}  // namespace tessarin
