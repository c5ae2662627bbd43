#pragma once

// The dialog that tells the user the plan's traffic is used up: "知道了"
// closes it, the filled "查看套餐" closes it and turns to the plans page;
// tapping outside dismisses it.

#include "accel/usage/subscribe_usage_manager.h"
#include "widgets/dialog.h"

#include <QFuture>

#include <functional>
#include <optional>

class QLabel;

namespace tessarin {

class CommonButton;
class TextButton;

class ExhaustedDialog final : public CommonDialog {
    Q_OBJECT
public:
    explicit ExhaustedDialog(QWidget* parent = nullptr);

    [[nodiscard]] QLabel* textView() const { return text_; }
    [[nodiscard]] TextButton* dismissButton() const { return dismiss_; }
    [[nodiscard]] CommonButton* viewPlansButton() const { return viewPlans_; }

private:
    void restyle();

    QLabel* text_;
    TextButton* dismiss_;
    CommonButton* viewPlans_;
};

// Shows the dialog on the root navigator of `context`: true for "查看套餐",
// none when dismissed or when there is no navigator.
QFuture<std::optional<bool>> showExhaustedDialog(QWidget* context);

// The usage manager's presenter on the application's navigator.
class NavigatorExhaustedDialogs final : public ExhaustedDialogPresenter {
public:
    // `context` gives the navigator's widget (none: nothing shows);
    // `viewPlans` makes the plans page the current one.
    NavigatorExhaustedDialogs(std::function<QWidget*()> context, std::function<void()> viewPlans)
        : context_(std::move(context)), viewPlans_(std::move(viewPlans)) {}
    void showExhausted() override;

private:
    std::function<QWidget*()> context_;
    std::function<void()> viewPlans_;
};

}  // namespace tessarin
