#pragma once

// The user's orders on the panel, newest as the panel sends them, with pay
// and cancel on an order still waiting for payment. Pushed from the account
// page's "订单记录" tile; stores nothing.
//
//   BaseNavigator::push<QVariant>(page, new OrdersView(ports));

#include "accel/api/api_response.h"
#include "accel/views/kit/load_generation.h"
#include "accel/views/kit/service_widgets.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QStackedLayout;
class QVBoxLayout;

namespace tessarin {

class LazyRows;
class PullToRefreshArea;
class SampledHeights;
class SnackBarHost;
struct ServiceViewPorts;

namespace orders {
// The order's "status" when it is a number; none when missing.
[[nodiscard]] std::optional<std::int64_t> statusOf(const ApiJson& order);
// "待支付" ... "已折抵", "未知" for any other value or none.
[[nodiscard]] QString statusText(std::optional<std::int64_t> status);
// Amber, textPrimary, outline, green, featureText; the outline otherwise.
[[nodiscard]] QColor statusColor(std::optional<std::int64_t> status);
// "新购", "续费", "升级", "重置流量", else "其他".
[[nodiscard]] QString typeText(const ApiJson& order);
// "total_amount" in whole cents as panelread::amountCentsOf reads it; none
// when it is missing or cannot be read, and then the order cannot be paid.
[[nodiscard]] std::optional<std::int64_t> amountOf(const ApiJson& order);
// The amount as money; "-" without one.
[[nodiscard]] QString amountText(const ApiJson& order);
// "created_at" as "yyyy-MM-dd HH:mm" in local time; "-" for none, 0 or a time
// that cannot be read.
[[nodiscard]] QString createdText(const ApiJson& order);
// The theme's outline colour (its on-background without one).
[[nodiscard]] QColor outlineColor();
// A status's tag: the text in its colour on a 15 % tint of that colour.
[[nodiscard]] ServiceTag* statusTag(const QString& text, std::function<QColor()> color);
}  // namespace orders

struct OrdersViewStyle {
    static constexpr int margin = 16;
    static constexpr int cardGap = 12;
    static constexpr int rowGap = 12;
    static constexpr double chipFillAlpha = 0.15;
    static constexpr int buttonHeight = 40;
    // A short list is made whole; a longer one only where it is in view.
    static constexpr int keptCards = 12;
    // The most characters of a plan name or an order number read: one line
    // cut with an ellipsis.
    static constexpr qsizetype lineCharacters = 300;
};

// One order: plan and status, type and amount, number and time, and for a
// waiting order the cancel button and, when its amount can be read, the pay
// button.
class OrderCard final : public ServiceCard {
    Q_OBJECT
public:
    explicit OrderCard(const ApiJson& order, QWidget* parent = nullptr);

    [[nodiscard]] const std::string& tradeNo() const { return tradeNo_; }
    [[nodiscard]] QString planText() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QColor statusColor() const;
    [[nodiscard]] QString typeText() const;
    [[nodiscard]] QString amountText() const;
    [[nodiscard]] QString tradeNoText() const;
    [[nodiscard]] QString timeText() const;
    // Null unless the order waits for payment (the pay button also without an amount).
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }
    [[nodiscard]] ServiceButton* payButton() const { return pay_; }

private:
    std::string tradeNo_;
    std::optional<std::int64_t> status_;
    QString plan_;
    QString type_;
    QString amount_;
    QString time_;
    ServiceButton* cancel_ = nullptr;
    ServiceButton* pay_ = nullptr;
};

class OrdersView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page. Starts the first load.
    explicit OrdersView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~OrdersView() override;

    void loadOrders();
    void goToPay(const std::string& tradeNo);
    void cancelOrder(const std::string& tradeNo);
    // The list as a finished load would leave it (the gallery).
    void showOrders(ApiJson orders);

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool showsEmpty() const;
    [[nodiscard]] const ApiJson& orders() const { return orders_; }
    // The cards made now (those in view), in list order (elements that are
    // no object have none).
    [[nodiscard]] std::vector<OrderCard*> cards() const;
    // The cards the list holds, made or not.
    [[nodiscard]] int cardCount() const;
    [[nodiscard]] QAbstractButton* refreshButton() const { return refresh_; }
    [[nodiscard]] PullToRefreshArea* list() const { return scroll_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

private:
    void setLoading(bool loading);
    // The list a reload replaces is freed off the UI thread.
    void takeOrders(ApiJson&& orders);
    void rebuild();
    OrderCard* makeCard(int index);
    void checkout(const std::string& tradeNo, std::int64_t method);
    void loadPaymentMethods(std::function<void(const ApiJson&)> done);

    ServiceViewPorts& ports_;
    ApiJson orders_ = ApiJson::array();
    bool isLoading_ = true;
    LoadGeneration generation_;

    QStackedLayout* stack_;
    QWidget* spinner_;
    QWidget* empty_;
    PullToRefreshArea* scroll_;
    // The orders that are objects, by their place in the answer.
    // A card per object of the answer: where it is, and whether it waits
    // for payment (its height), read once per answer rather than per layout.
    struct Row {
        int index = 0;
        bool waiting = false;
    };
    std::vector<Row> rows_;
    std::unique_ptr<SampledHeights> heights_;
    LazyRows* list_;
    QAbstractButton* refresh_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
