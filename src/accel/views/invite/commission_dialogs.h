#pragma once

// Moving earned commission: to the account balance, or out as a withdrawal.
// Each dialog checks its input, sends its one request and stays open while
// it runs (its submit inert): a success closes it with true, a refusal
// shows the panel's message in red and keeps what was typed. A tap outside
// or "取消" closes it with no value, also during the request, whose answer
// then shows nothing.
//
//   auto* dialog = new TransferDialog(available, symbol, [](std::int64_t cents) { ... });
//   showServiceDialog(page, dialog, true).then(...);   // true: sent and accepted

#include "accel/api/api_response.h"
#include "accel/views/kit/service_dialogs.h"

#include <QFuture>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace tessarin {

class AuthInput;
class ServiceButton;
class ServiceNoteBox;

namespace commission {
inline constexpr const char* kInvalidAmount = "请输入有效金额";
inline constexpr const char* kOverAvailable = "提现金额不能大于可提佣金";
inline constexpr const char* kNoMethod = "请选择提现方式";
inline constexpr const char* kNoAccount = "请输入收款账户";
inline constexpr const char* kTransferFailed = "转账失败";
inline constexpr const char* kWithdrawFailed = "提现申请失败";
inline constexpr const char* kTransferDone = "转账成功";
inline constexpr const char* kWithdrawDone = "提现申请已提交";
}  // namespace commission

// What both dialogs share: the available amount box, the amount field, the
// two actions, and the running request.
class CommissionDialog : public ServiceDialog {
    Q_OBJECT
public:
    [[nodiscard]] AuthInput* amountField() const { return amount_; }
    [[nodiscard]] ServiceButton* submitButton() const { return submit_; }
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QString availableText() const;
    // A request is under way.
    [[nodiscard]] bool isSending() const { return sending_; }
    // As the submit button does.
    void submit();

protected:
    enum class Kind { transfer, withdraw };
    CommissionDialog(Kind kind, std::int64_t available, const std::string& symbol);
    // The checks after the amount's; a message stops the submit.
    [[nodiscard]] virtual std::optional<QString> check(std::int64_t cents) const = 0;
    [[nodiscard]] virtual QFuture<ApiResponse> send(std::int64_t cents) const = 0;
    [[nodiscard]] virtual const char* failureText() const = 0;
    // Adds a labelled field or control to the content.
    void addLabelled(const QString& label, QWidget* field);
    // The actions row, after the last field.
    void addActions();

    std::int64_t available_;

private:
    void setSending(bool sending);
    ServiceNoteBox* availableBox_;
    AuthInput* amount_;
    ServiceButton* submit_;
    ServiceButton* cancel_;
    bool sending_ = false;
};

// "佣金转余额": no check against the available amount, the panel decides.
class TransferDialog final : public CommissionDialog {
    Q_OBJECT
public:
    using Send = std::function<QFuture<ApiResponse>(std::int64_t cents)>;
    TransferDialog(std::int64_t available, const std::string& symbol, Send send);

protected:
    [[nodiscard]] std::optional<QString> check(std::int64_t cents) const override;
    [[nodiscard]] QFuture<ApiResponse> send(std::int64_t cents) const override;
    [[nodiscard]] const char* failureText() const override;

private:
    Send send_;
};

// "申请提现": amount, method (the first preselected) and account.
class WithdrawDialog final : public CommissionDialog {
    Q_OBJECT
public:
    using Send = std::function<QFuture<ApiResponse>(const std::string& account, std::int64_t cents,
                                                    const std::string& method)>;
    WithdrawDialog(std::int64_t available, const std::string& symbol, const QStringList& methods, Send send);

    [[nodiscard]] AuthInput* accountField() const { return account_; }
    [[nodiscard]] AuthInput* methodField() const { return method_; }
    [[nodiscard]] std::optional<QString> selectedMethod() const { return selected_; }
    [[nodiscard]] const QStringList& methods() const { return methods_; }
    // As choosing the entry of the drop-down does.
    void chooseMethod(int index);
    // Opens the drop-down's entries under the method field.
    void openMethods();

protected:
    [[nodiscard]] std::optional<QString> check(std::int64_t cents) const override;
    [[nodiscard]] QFuture<ApiResponse> send(std::int64_t cents) const override;
    [[nodiscard]] const char* failureText() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList methods_;
    std::optional<QString> selected_;
    Send send_;
    AuthInput* method_;
    AuthInput* account_;
    QMenu* menu_;
};

}  // namespace tessarin
