#pragma once

// The service home page: the notices bar with the refresh button, the power
// button that starts or stops the proxy (refused without a valid plan), the
// TUN and outbound-mode cards, the node card that opens the proxies page,
// and the plan summary. It is built anew, and loads anew, each time it is
// shown; nothing it started runs on after it is gone.

#include "accel/api/api_response.h"
#include "accel/api/user_api.h"
#include "accel/views/home/home_controls.h"
#include "accel/views/kit/load_generation.h"
#include "enum/enums.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessarin {

class AnimationController;
class AuthSpinner;
class CommonSwitch;
class NoticeBanner;
class SnackBarHost;
struct ServiceViewPorts;

namespace home {

// "x.y GB" with one decimal for a positive amount; "0 GB" otherwise.
[[nodiscard]] QString formatBytes(std::int64_t bytes);
// The plan's time left: "暂无套餐", "永久有效", "已过期", or "有效期还剩 " with
// whole days, hours or minutes (truncated).
[[nodiscard]] QString formatExpireText(std::optional<std::int64_t> expiredAt, bool hasPlan, const QDateTime& now);
// Read once from the usage map: "expired_at" as an end (absent, null or 0:
// none) and whether "plan_id" is present and not null. An "expired_at" that
// cannot be read (another type, out of range) counts as no usage at all.
struct PlanStatus {
    std::optional<std::int64_t> expiredAt;
    bool hasPlan = false;
    [[nodiscard]] static PlanStatus of(const ApiJson* usage);
    // Neither: false; a non-zero expiry: still ahead of `now`; else the plan.
    [[nodiscard]] bool isValid(const QDateTime& now) const;
};
// "transfer_enable" less "u" and "d"; 0 without usage or without the plan's
// figure. A figure that is negative, above kMaxByteFigure or not a number is absent.
[[nodiscard]] std::int64_t remainingBytes(const ApiJson* usage);

// The texts of the refresh's outcome.
inline constexpr const char* kNodesUpdated = "订阅节点已更新";
inline constexpr const char* kNodesUpdateFailed = "订阅节点更新失败";
inline constexpr const char* kNoPlan = "当前没有可用套餐，请先购买套餐";
inline constexpr const char* kBuy = "去购买";

}  // namespace home


class AccelHomeView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page.
    explicit AccelHomeView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~AccelHomeView() override;

    // What the page shows, for tests and the gallery.
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isRefreshing() const { return isRefreshing_; }
    [[nodiscard]] QString expireText() const;
    [[nodiscard]] QString trafficText() const;
    // Empty without an update time.
    [[nodiscard]] QString updatedText() const;
    [[nodiscard]] QString nodeText() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString captionText() const;
    [[nodiscard]] const std::vector<Notice>& notices() const { return notices_; }
    [[nodiscard]] NoticeBanner* noticeBanner() const { return banner_; }
    // Whether this run has shown its popup notice; tests start each case afresh.
    [[nodiscard]] static bool popupNoticeShown() { return popupNoticeShown_; }
    static void resetPopupNoticeShownForTest(bool shown = false) { popupNoticeShown_ = shown; }
    [[nodiscard]] bool controlsSideBySide() const { return sideBySide_; }

    [[nodiscard]] QAbstractButton* powerButton() const;
    [[nodiscard]] QAbstractButton* refreshButton() const { return refresh_; }
    [[nodiscard]] QAbstractButton* nodeCard() const { return nodeCard_; }
    [[nodiscard]] CommonSwitch* tunSwitch() const { return tun_; }
    [[nodiscard]] QAbstractButton* modeSegment(Mode mode) const;
    [[nodiscard]] QWidget* tunCard() const { return tunCard_; }
    [[nodiscard]] QWidget* modeCard() const { return modeCard_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

    // The loading of the page's data; finishes when done, never fails.
    QFuture<void> loadUserData(bool refreshSubscriptionNodes = false, bool showLoading = true);
    // The refresh button's action; ignored while a refresh runs.
    void handleRefreshSubscription();
    void handlePowerTap();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Load;
    void finishLoad(const std::shared_ptr<Load>& load);
    void refreshNodes(const std::shared_ptr<Load>& load);
    void endLoad(const std::shared_ptr<Load>& load);
    void onUsageChanged();
    void takeUsage();
    void setNotices(std::vector<Notice> notices);
    void checkPopupNotices();
    void setLoading(bool loading);
    void setRefreshing(bool refreshing);
    void updateSummary();
    void updateNode();
    void updateConnection(bool animate);
    void updateSettings();
    void placeControls();
    void navigateToProxies();
    [[nodiscard]] bool connected() const;

    ServiceViewPorts& ports_;
    bool isLoading_ = true;
    bool isRefreshing_ = false;
    // What the page reads of the usage report, taken with it: the report
    // itself carries the plan's texts, which can run to megabytes.
    home::PlanStatus planStatus_;
    std::int64_t remainingBytes_ = 0;
    std::vector<Notice> notices_;
    LoadGeneration generation_;
    bool sideBySide_ = false;

    QWidget* spinnerPage_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    NoticeBanner* banner_;
    // Set when the popup is shown, never cleared while the process runs.
    static bool popupNoticeShown_;
    std::optional<std::uint64_t> popupTimer_;
    QAbstractButton* refresh_;
    AuthSpinner* refreshSpinner_;
    PowerButton* power_;
    QWidget* controls_;
    QWidget* tunCard_;
    QWidget* modeCard_;
    CommonSwitch* tun_;
    ModeSegments* modes_;
    QAbstractButton* nodeCard_;
    QLabel* expire_;
    QLabel* traffic_;
    QLabel* updated_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
