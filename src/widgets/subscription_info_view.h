#pragma once

#include "models/profile.h"

#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <optional>

namespace tessarin {

// What the usage view shows: the bar's fill (0..1) and the line below it.
struct SubscriptionUsage {
    double fraction = 0;
    QString text;
    bool operator==(const SubscriptionUsage&) const = default;
};

// None when there is no info or its total is 0. The expiry is the local
// date (year-month-day) of `expire` in `zone`, or `infiniteText` for 0.
[[nodiscard]] std::optional<SubscriptionUsage> subscriptionUsage(const std::optional<SubscriptionInfo>& info,
                                                                 const QString& infiniteText,
                                                                 const QTimeZone& zone = QTimeZone::systemTimeZone());

// The usage bar (6 high) and the usage line of a subscription; nothing at
// all without one.
class SubscriptionInfoView final : public QWidget {
    Q_OBJECT
public:
    explicit SubscriptionInfoView(std::optional<SubscriptionInfo> info, QWidget* parent = nullptr);
    [[nodiscard]] const std::optional<SubscriptionUsage>& usage() const { return usage_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    std::optional<SubscriptionInfo> info_;
    std::optional<SubscriptionUsage> usage_;
};

}  // namespace tessarin
