#pragma once

// Choosing how to pay: the method dialog of an unpaid order, and the method
// choice the purchase and reset sheets show as chips. A method is the
// panel's object {"id", "name"}; a missing name reads "支付".
//
//   showPaymentMethodDialog(page, methods).then(page, [](std::optional<std::int64_t> id) {
//       if (id) checkout(*id);   // none: cancelled, tapped outside, or nothing chosen
//   });

#include "accel/api/api_response.h"
#include "accel/views/kit/service_dialogs.h"

#include <QAbstractButton>
#include <QFuture>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessarin {

namespace payment {
// The method's "id" when it is an integer; none otherwise.
[[nodiscard]] std::optional<std::int64_t> methodId(const ApiJson& method);
// The method's "name", or "支付" when missing.
[[nodiscard]] QString methodName(const ApiJson& method);
// A tile's name: the "name" in text form, "未知支付方式" when null or missing.
[[nodiscard]] QString tileName(const ApiJson& method);
// The icon of a method by the first matching row of words in its lower-cased
// name: alipay/支付宝 a wallet, wechat/微信 a chat bubble, stripe/card/信用卡 a
// credit card, paypal a payment card, usdt/crypto/虚拟货币 a bitcoin sign,
// else a payment card. The reset sheet and the deposit page share it.
[[nodiscard]] QString paymentIcon(const QString& name);
// Shown when a checkout gives no payment link.
inline constexpr const char* kPaymentUrlFailed = "获取支付链接失败";
}  // namespace payment

// One method to choose: a row with a check mark or ring (the dialog), a
// chip (the purchase sheet), or a tile with the method's icon and a check
// at the end while chosen (the reset and deposit sheets). The chosen one is
// outlined in textPrimary and its name set heavier.
class PaymentMethodOption final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { row, chip, tile };
    PaymentMethodOption(const ApiJson& method, Look look, QWidget* parent = nullptr);

    [[nodiscard]] std::optional<std::int64_t> methodId() const { return id_; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintTile();
    Look look_;
    std::optional<std::int64_t> id_;
    bool selected_ = false;
};

// The list of methods in the panel's order with one chosen (or none).
// `onChoose` runs when a tap changes the choice.
class PaymentMethodChoice final : public QWidget {
    Q_OBJECT
public:
    PaymentMethodChoice(const ApiJson& methods, PaymentMethodOption::Look look, QWidget* parent = nullptr);
    [[nodiscard]] std::optional<std::int64_t> selected() const { return selected_; }
    void select(std::optional<std::int64_t> id);
    [[nodiscard]] const std::vector<PaymentMethodOption*>& options() const { return options_; }
    void setOnChoose(std::function<void(std::optional<std::int64_t>)> onChoose) { onChoose_ = std::move(onChoose); }
    // Inactive: taps change nothing (a submission runs).
    void setLocked(bool locked) { locked_ = locked; }

private:
    std::vector<PaymentMethodOption*> options_;
    std::optional<std::int64_t> selected_;
    std::function<void(std::optional<std::int64_t>)> onChoose_;
    bool locked_ = false;
};

// "选择支付方式": the first method preselected (none when it has no "id"),
// a tap moves the choice, "确定" answers it, "取消" and a tap outside answer
// none. Shown only with methods (an empty list answers none at once).
class PaymentMethodDialog final : public ServiceDialog {
    Q_OBJECT
public:
    explicit PaymentMethodDialog(const ApiJson& paymentMethods, QWidget* parent = nullptr);
    [[nodiscard]] PaymentMethodChoice* choice() const { return choice_; }
    [[nodiscard]] QAbstractButton* confirmButton() const { return confirm_; }
    [[nodiscard]] QAbstractButton* cancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaymentMethodChoice* choice_;
    QAbstractButton* confirm_;
    QAbstractButton* cancel_;
};

QFuture<std::optional<std::int64_t>> showPaymentMethodDialog(QWidget* context, const ApiJson& paymentMethods);

}  // namespace tessarin
