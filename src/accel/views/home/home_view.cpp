/*
 * Builds the home page's widgets once in the constructor, then keeps them current from two sides:
 * listeners on state holders for connection, settings and node, and loads that fetch user info,
 * notices and usage. A load sends its three requests together and counts them down in a shared
 * Load; the last answer runs finishLoad, which may go on to refreshNodes before endLoad completes
 * the returned future. Each load holds a ticket from generation_, so an overtaken one finishes its
 * future without touching the page. takeUsage copies the plan figures out of the usage report, and
 * it has to run before updateSummary or a power tap relies on them.
 */
#include "accel/views/home/home_view.h"

#include "accel/api/api_client.h"
#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/module/accel_controller.h"
#include "accel/subscription/subscription_service.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/home/home_controls.h"
#include "accel/views/home/home_notices.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "models/record.h"
#include "pages/back_handling.h"
#include "pages/navigation_items.h"
#include "pages/shell_hooks.h"
#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/icons.h"
#include "widgets/scroll.h"
#include "widgets/toggles.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {

// ---- texts and rules

namespace home {

QString formatBytes(std::int64_t bytes) {
    // An overdrawn plan gives a negative remainder from remainingBytes, which lands here as well
    // as a true zero.
    if (bytes <= 0) return QStringLiteral("0 GB");
    // The divisor is 2^30, so 1610612736 bytes read "1.5 GB". A small positive amount such as
    // 1000000 bytes rounds to "0.0 GB", unlike the plain "0 GB" for nothing left.
    return QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

// The cases are tested in order: neither expiry nor plan, then no end, then a real end measured
// against `now`. Later tests dereference expiredAt, which the first two have shown to be present
// and non-zero.
QString formatExpireText(std::optional<std::int64_t> expiredAt, bool hasPlan, const QDateTime& now) {
    if (!expiredAt && !hasPlan) return QStringLiteral("暂无套餐");
    if (!expiredAt || *expiredAt == 0) return QStringLiteral("永久有效");
    const std::int64_t left = *expiredAt - now.toSecsSinceEpoch();
    if (left < 0) return QStringLiteral("已过期");
    // Just the largest fitting unit is shown, cut down by integer division: 90000 seconds left
    // read as 1 day, 7199 as 1 hour, 59 as 0 minutes.
    if (left >= 86400) return QStringLiteral("有效期还剩 %1 天").arg(left / 86400);
    if (left >= 3600) return QStringLiteral("有效期还剩 %1 小时").arg(left / 3600);
    return QStringLiteral("有效期还剩 %1 分钟").arg(left / 60);
}

// Starts from an empty status, which isValid refuses, and fills in what the report gives. A null
// report therefore means no plan, just like an unreadable end.
PlanStatus PlanStatus::of(const ApiJson* usage) {
    PlanStatus status;
    if (!usage) return status;
    const panelread::Expiry expiry = panelread::expiryOf(*usage);
    // An end that cannot be read is no plan to start with, never one without an end.
    if (expiry.kind == panelread::Expiry::Kind::unreadable) return status;
    if (expiry.kind == panelread::Expiry::Kind::at) status.expiredAt = expiry.seconds;
    // A 0 is an end of "none" that was given: with or without a plan it reads "永久有效".
    if (const ApiJson* given = panelread::field(*usage, "expired_at");
        expiry.kind == panelread::Expiry::Kind::none && given && !given->is_null())
        status.expiredAt = 0;
    // Presence alone decides here: any non-null value counts as a plan, whatever its type or
    // number.
    const ApiJson* plan = panelread::field(*usage, "plan_id");
    status.hasPlan = plan && !plan->is_null();
    return status;
}

// A dated expiry decides by itself, even without a plan, and must be strictly later than `now`. An
// expiry of 0 falls through to hasPlan, so 0 without a plan is refused although formatExpireText
// reads "永久有效" for it.
bool PlanStatus::isValid(const QDateTime& now) const {
    if (!expiredAt && !hasPlan) return false;
    if (expiredAt && *expiredAt != 0) return *expiredAt > now.toSecsSinceEpoch();
    return hasPlan;
}

std::int64_t remainingBytes(const ApiJson* usage) {
    if (!usage) return 0;
    // Figures out of range count as absent, so the sum cannot wrap.
    const auto bytes = [&usage](const char* key) {
        const ApiJson* value = panelread::field(*usage, key);
        return value ? panelread::boundedInt(*value, 0, panelread::kMaxByteFigure) : std::nullopt;
    };
    // The total is required, while a missing "u" or "d" counts as 0. The result may be negative: a
    // total of 100 with 30 up and 80 down gives -10, which formatBytes shows as "0 GB".
    const auto total = bytes("transfer_enable");
    if (!total) return 0;
    return *total - bytes("u").value_or(0) - bytes("d").value_or(0);
}

}  // namespace home

namespace {

// What the node card names: whether the mode shows any group, and the first
// group's selected proxy. Watched as one value, so a choice made on the
// proxies page reaches the card at once.
struct HomeNode {
    bool anyGroup = false;
    // Absent or empty while anyGroup is set means no particular proxy is chosen; updateNode then
    // shows "自动选择".
    std::optional<std::string> selected;
    bool operator==(const HomeNode&) const = default;
};

// The second watch depends on the first: the selection is looked up by the name of the first
// group, so an empty list has to return before front() is called.
HomeNode computeHomeNode(Ref& ref) {
    const GroupsState groups = ref.watch(currentGroupsStateProvider);
    if (groups.value.empty()) return {};
    return {true, ref.watch(selectedProxyNameProvider(groups.value.front().name))};
}

constexpr Derived<HomeNode> homeNodeProvider{"homeNodeProvider", Lifetime::autoDispose, computeHomeNode};

using HomeS = HomeViewStyle;

}  // namespace

// ---- the page

struct AccelHomeView::Load {
    // Taken when the load begins; finishLoad and endLoad compare it with generation_ to tell
    // whether this load still owns the page.
    LoadGeneration::Ticket ticket;
    bool refreshNodes = false;
    bool showLoading = true;
    // Must equal the number of requests loadUserData starts. Too high and finishLoad would not
    // run; too low and it would run before all answers are in.
    int pending = 3;
    std::optional<ApiResponse> info;
    // Stays empty when the request threw, which finishLoad treats like an unsuccessful answer.
    std::optional<ApiResponse> notices;
    std::optional<std::string> error;  // the first request that threw
    // Finished by finishLoad for an overtaken load and by endLoad otherwise, so callers waiting on
    // the future are released either way.
    QPromise<void> done;
};

// Every widget is created before the listeners are attached and the update methods first run,
// because those methods use the widget pointers without checking them.
AccelHomeView::AccelHomeView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The spinner page and the scroll area share one layout, and setLoading shows one while hiding
    // the other, so the visible one fills the page.
    spinnerPage_ = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinnerPage_);
    spinnerBox->addStretch(1);
    spinnerBox->addWidget(new AuthSpinner(32, 3, [] { return AppColors::textPrimary(); }), 0, Qt::AlignCenter);
    spinnerBox->addStretch(1);
    stack->addWidget(spinnerPage_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so resizing the page also resizes controls_ and leads
    // to placeControls.
    scroll_->setWidgetResizable(true);
    ScrollBehavior::apply(scroll_, Qt::Vertical);
    // Viewport and body stay unfilled so that the background drawn in paintEvent shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(HomeS::paddingX, HomeS::paddingY, HomeS::paddingX, HomeS::paddingY);
    column_->setSpacing(HomeS::wideGap);
    scroll_->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turns it on
    stack->addWidget(scroll_);

    // Top bar: the notices line, then the refresh button at the right end.
    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(12);
    banner_ = new NoticeBanner;
    connect(banner_, &NoticeBanner::noticeTapped, this, [this](int index) {
        // The index refers to the list handed over in setNotices; it is checked against notices_
        // before being used as a subscript.
        if (index >= 0 && index < int(notices_.size()))
            (void)showNoticeDetailDialog(this, ports_.images, notices_[std::size_t(index)]);
    });
    banner_->hide();
    topRow->addWidget(banner_, 1);
    // While the banner is hidden this item takes up the free width and keeps the refresh button at
    // the right end.
    topRow->addStretch(0);
    auto* refreshHolder = new QWidget;
    refreshHolder->setFixedSize(40, 40);
    refresh_ = new HomeIconButton(QStringLiteral("refresh"), refreshHolder);
    refresh_->setToolTip(QStringLiteral("刷新订阅"));
    refresh_->setAccessibleName(QStringLiteral("刷新订阅"));
    // Created after the button under the same parent, so it is stacked above it. Its offset
    // centres it in the 40-pixel holder: 11 + 18 + 11.
    refreshSpinner_ = new AuthSpinner(18, 2, [] { return AppColors::textPrimary(); }, refreshHolder);
    refreshSpinner_->move(11, 11);
    refreshSpinner_->hide();
    connect(refresh_, &QAbstractButton::clicked, this, [this] { handleRefreshSubscription(); });
    topRow->addWidget(refreshHolder, 0, Qt::AlignRight);
    column_->addWidget(top);

    power_ = new PowerButton;
    connect(power_, &QAbstractButton::clicked, this, [this] { handlePowerTap(); });
    column_->addWidget(power_);

    // Control cards.
    controls_ = new QWidget;
    tunCard_ = new ServiceCard;
    auto* tunRow = new QHBoxLayout(tunCard_);
    tunRow->setSpacing(12);
    // Centred as a block: stretched to the mode card's height, the title and
    // caption would drift apart.
    tunRow->addWidget(homeTitled(QStringLiteral("TUN 模式"), QStringLiteral("接管全系统流量")), 1, Qt::AlignVCenter);
    tun_ = new CommonSwitch(false);
    // The handler writes the request to the config holder and leaves the switch alone. The switch
    // is set from the holder in updateSettings, so it also follows changes made elsewhere.
    connect(tun_, &ToggleButton::valueRequested, this, [this](bool value) {
        ports_.container.holder(patchClashConfigProvider).update([value](const PatchClashConfig& config) {
            return copyWith(config, [value](PatchClashConfig& c) { c.tun.enable = value; });
        });
    });
    tunRow->addWidget(tun_, 0, Qt::AlignVCenter);
    modeCard_ = new ServiceCard;
    auto* modeColumn = new QVBoxLayout(modeCard_);
    modeColumn->setSpacing(12);
    modeColumn->addWidget(homeTitled(QStringLiteral("出站规则"), QStringLiteral("分流策略")));
    // As with the TUN switch, the tap goes to the controller and the selected segment is set from
    // the config in updateSettings.
    modes_ = new ModeSegments([this](Mode mode) { ports_.controller.changeMode(mode); });
    modeColumn->addWidget(modes_);
    // The cards get a parent but no layout; placeControls sets their geometry and the height of
    // controls_ by hand.
    tunCard_->setParent(controls_);
    modeCard_->setParent(controls_);
    column_->addWidget(controls_);

    nodeCard_ = new HomeNodeCard;
    connect(nodeCard_, &QAbstractButton::clicked, this, [this] { navigateToProxies(); });
    column_->addWidget(nodeCard_);

    // Summary: expiry | traffic, and the update line.
    auto* summary = new QWidget;
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(8);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(16);
    summaryRow->addStretch(1);
    expire_ = plainTextLabel(QString(), authFont(13, 500), AppColors::textPrimary());
    traffic_ = plainTextLabel(QString(), authFont(13, 500), AppColors::textPrimary());
    summaryRow->addWidget(homeSummaryItem(QStringLiteral("schedule"), expire_));
    auto* divider = new QWidget;
    divider->setFixedSize(1, 16);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, AppColors::border());
    divider->setPalette(dividerPalette);
    AppColors::follow(divider);
    summaryRow->addWidget(divider, 0, Qt::AlignVCenter);
    summaryRow->addWidget(homeSummaryItem(QStringLiteral("bolt"), traffic_));
    summaryRow->addStretch(1);
    summaryColumn->addLayout(summaryRow);
    updated_ = plainTextLabel(QString(), authFont(12), AppColors::textTertiary());
    updated_->setAlignment(Qt::AlignHCenter);
    summaryColumn->addWidget(updated_);
    column_->addWidget(summary);
    column_->addStretch(1);

    snackBars_ = new SnackBarHost(this, ports_.scheduler);

    // The holders the builders follow.
    ports_.container.listen(this, runTimeProvider, [this](const auto&, const auto&) { updateConnection(true); });
    ports_.container.listen(this, patchClashConfigProvider, [this](const auto&, const auto&) { updateSettings(); });
    ports_.container.listen(this, homeNodeProvider, [this](const auto&, const auto&) { updateNode(); });
    // controls_ is a plain QWidget, so its resizes are caught through this filter. The cards must
    // exist by now, since placeControls measures both.
    controls_->installEventFilter(this);
    // The usage listener ends with the page.
    connect(&ports_.usage, &SubscribeUsage::changed, this, [this] { onUsageChanged(); });

    // First fill from the current state, without animating the power button; later changes arrive
    // through the listeners.
    updateConnection(false);
    updateSettings();
    updateNode();
    updateSummary();
    setLoading(true);
    (void)loadUserData();
}

AccelHomeView::~AccelHomeView() {
    // Answers still on their way find a superseded load.
    generation_.invalidate();
    // Cancels a popup still waiting out its delay, so the scheduler is not left holding a timer
    // for a page that is gone.
    if (popupTimer_) ports_.scheduler.cancel(*popupTimer_);
}

// Having a run time at all means connected; a run time of zero counts too.
bool AccelHomeView::connected() const { return ports_.container.read(runTimeProvider).has_value(); }

QAbstractButton* AccelHomeView::powerButton() const { return power_; }
QAbstractButton* AccelHomeView::modeSegment(Mode mode) const { return modes_->segment(mode); }
QString AccelHomeView::expireText() const { return expire_->text(); }
QString AccelHomeView::trafficText() const { return traffic_->text(); }
// isHidden reads the label's own flag. isVisible would also be false whenever the scroll area is
// hidden during loading.
QString AccelHomeView::updatedText() const { return updated_->isHidden() ? QString() : updated_->text(); }
QString AccelHomeView::nodeText() const { return nodeCard_->text(); }
QString AccelHomeView::statusText() const { return power_->status(); }
QString AccelHomeView::captionText() const { return power_->caption(); }

void AccelHomeView::setLoading(bool loading) {
    isLoading_ = loading;
    spinnerPage_->setVisible(loading);
    scroll_->setVisible(!loading);
}

// The flag guards handleRefreshSubscription against calls that do not come through the button,
// which is disabled as well.
void AccelHomeView::setRefreshing(bool refreshing) {
    isRefreshing_ = refreshing;
    refresh_->setEnabled(!refreshing);
    refreshSpinner_->setVisible(refreshing);
    refresh_->update();
}

// Beginning a new ticket supersedes any load still running. The callbacks share ownership of the
// Load, so it outlives this function until the last answer is handled.
QFuture<void> AccelHomeView::loadUserData(bool refreshSubscriptionNodes, bool showLoading) {
    auto load = std::make_shared<Load>();
    load->ticket = generation_.begin();
    load->refreshNodes = refreshSubscriptionNodes;
    load->showLoading = showLoading;
    load->done.start();
    QFuture<void> done = load->done.future();
    // A quiet load leaves the current content on screen while it runs.
    if (showLoading) setLoading(true);
    consoleLine("[AccelHomeView] 开始加载首页数据");

    // The three requests together; each failure is caught on its own.
    const auto one = [this, load](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::exception& error) {
            // Keeps the first failure; a later one does not overwrite it.
            if (!load->error) load->error = error.what();
        } catch (...) {
            if (!load->error) load->error = "unknown error";
        }
        // Counts down after success and failure alike, so one failed request cannot hold up the
        // rest. The counter is a plain int, so all three callbacks have to run on the page's
        // thread.
        if (--load->pending == 0) finishLoad(load);
    };
    const auto request = [](const std::function<QFuture<ApiResponse>()>& call) -> QFuture<ApiResponse> {
        // A call that throws before returning a future is turned into a failed future, so its
        // callback still runs and the countdown still reaches zero.
        try {
            return call();
        } catch (...) {
            return QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
        }
    };
    PanelEndpoints endpoints(ports_.api);
    // The inner lambda may capture the local endpoints by reference because request calls it
    // before returning. takeResult moves the answer out, or rethrows the request's error into
    // `one`.
    whenFinished(request([&] { return endpoints.userInfo(); }), this, [load, one](QFuture<ApiResponse> f) {
        one([&] { load->info = f.takeResult(); });
    });
    whenFinished(request([&] { return ports_.api.get("/user/notice/fetch"); }), this, [load, one](QFuture<ApiResponse> f) {
        one([&] { load->notices = f.takeResult(); });
    });
    // The future carries no data: waiting on it just brings out an exception for `one` to catch.
    // The figures are read later from ports_.usage.report().
    whenFinished(ports_.usage.refresh(), this, [one](QFuture<void> f) { one([&] { f.waitForFinished(); }); });
    return done;
}

// Runs once per load, after the last of the three answers. Partial success is enough: whatever
// arrived is applied and the failures are logged.
void AccelHomeView::finishLoad(const std::shared_ptr<Load>& load) {
    // A newer load owns the page now.
    if (!generation_.isCurrent(load->ticket)) {
        // The future is finished even so, because handleRefreshSubscription waits on it to
        // re-enable its button.
        load->done.finish();
        return;
    }
    const bool infoOk = load->info && load->info->success;
    const bool noticesOk = load->notices && load->notices->success;
    const ApiJson* usage = ports_.usage.report();
    consoleLine(std::string("[AccelHomeView] 首页数据请求完成: userInfo=") + (infoOk ? "true" : "false") +
                ", subscribe=" + (usage ? "true" : "false") + ", notices=" + (noticesOk ? "true" : "false"));
    if (load->error) consoleLine("[AccelHomeView] 加载用户数据失败: " + *load->error);
    // Done whether or not the usage request succeeded, from whatever report is held now, and ahead
    // of updateSummary below, which prints the copied figures.
    takeUsage();
    // A failed or null answer keeps the notices already shown. Other data that is not an array
    // counts as an empty list and clears them.
    if (noticesOk && !load->notices->data.is_null()) {
        // Read in place, each notice's texts moved out: a title or a body can
        // run to megabytes, and a list to thousands.
        ApiJson none = ApiJson::array();
        // A reference to either the answer or the empty array, so choosing between them copies
        // nothing.
        ApiJson& list = load->notices->data.is_array() ? load->notices->data : none;
        consoleLine("[AccelHomeView] 收到公告数据: count=" + std::to_string(list.size()));
        std::vector<Notice> visible;
        for (ApiJson& element : list) {
            try {
                Notice notice = Notice::fromJson(std::move(element));
                // Notices with any other `show` value are dropped here and reach neither the
                // banner nor the popup.
                if (notice.show == 1) visible.push_back(std::move(notice));
            } catch (const std::exception& error) {
                // One bad element costs only itself.
                consoleLine(std::string("[AccelHomeView] 跳过无法解析的公告: ") + error.what());
            }
        }
        // Has to come before checkPopupNotices, which searches notices_ rather than this local
        // list.
        setNotices(std::move(visible));
        consoleLine("[AccelHomeView] 公告解析完成: visible=" + std::to_string(notices_.size()));
        checkPopupNotices();
    }
    updateSummary();
    // The node refresh takes over the load and calls endLoad when it is done, so returning here
    // keeps the load from being ended twice.
    if (load->refreshNodes) {
        refreshNodes(load);
        return;
    }
    endLoad(load);
}

void AccelHomeView::refreshNodes(const std::shared_ptr<Load>& load) {
    SubscriptionService* service = ports_.subscriptions;
    // Without a subscription service a ready `false` takes the same path as a failed refresh, so
    // the user still gets a message and the load still ends.
    QFuture<bool> refreshed = service ? service->forceRefreshAndReplaceSubscription() : QtFuture::makeReadyFuture(false);
    whenFinished(refreshed, this, [this, load](QFuture<bool> f) {
        std::string outcome;
        try {
            f.waitForFinished();  // rethrows the service's error
            // A cancelled refresh has no result: it failed.
            outcome = f.resultCount() > 0 && f.result() ? home::kNodesUpdated : home::kNodesUpdateFailed;
        } catch (const std::exception& error) {
            outcome = std::string(home::kNodesUpdateFailed) + ": " + error.what();
        } catch (...) {
            outcome = home::kNodesUpdateFailed;
        }
        // The outcome is announced even if a newer load has begun meanwhile; the ticket is checked
        // in endLoad, where it matters for the page.
        globalState().showNotifier(outcome);
        endLoad(load);
    });
}

void AccelHomeView::endLoad(const std::shared_ptr<Load>& load) {
    // finish stands first in the condition so that a quiet load closes its ticket too; with the
    // operands swapped it would be skipped when showLoading is false.
    if (generation_.finish(load->ticket) && load->showLoading) setLoading(false);
    // Comes last, so whoever waits on the future finds the loading state already settled.
    load->done.finish();
}

void AccelHomeView::handleRefreshSubscription() {
    if (isRefreshing_) return;
    // Set before the load starts, so a second call made while it runs returns at once.
    setRefreshing(true);
    QPointer<AccelHomeView> self(this);
    // Refreshes the nodes too, but quietly: the content stays visible and the small spinner on the
    // button shows the progress.
    whenFinished(loadUserData(true, false), this, [self](const QFuture<void>&) {
        if (self) self->setRefreshing(false);
    });
}

void AccelHomeView::handlePowerTap() {
    const bool isConnected = connected();
    // The plan is checked just for connecting, so a running proxy can be stopped after the plan
    // ends. The clock is read at each tap, which catches a plan that expired while the page was
    // open.
    if (!isConnected && !planStatus_.isValid(QDateTime::currentDateTime())) {
        // Each refused tap queues one more bar.
        QPointer<AccelHomeView> self(this);
        snackBars_->showPersistent(QString::fromUtf8(home::kNoPlan), QString::fromUtf8(home::kBuy), [self] {
            if (self) self->ports_.controller.toPage(PageLabel::plans);
        });
        return;
    }
    (void)ports_.controller.updateStatus(!isConnected);
}

// Covers usage changes made outside a load as well. The copy comes first, as updateSummary reads
// the copied fields and not the report.
void AccelHomeView::onUsageChanged() {
    takeUsage();
    updateSummary();
}

// Both figures come from the same report, so expiry and traffic match. A null report resets them
// to no plan and 0 bytes.
void AccelHomeView::takeUsage() {
    const ApiJson* usage = ports_.usage.report();
    planStatus_ = home::PlanStatus::of(usage);
    remainingBytes_ = home::remainingBytes(usage);
}

// The time left is worked out at the moment of the call and does not count down by itself; it
// moves on with the next load or usage change.
void AccelHomeView::updateSummary() {
    expire_->setText(
        home::formatExpireText(planStatus_.expiredAt, planStatus_.hasPlan, QDateTime::currentDateTime()));
    traffic_->setText(QStringLiteral("剩余流量: ") + home::formatBytes(remainingBytes_));
    const auto at = ports_.usage.updatedAt();
    updated_->setVisible(at.has_value());
    if (at) updated_->setText(QStringLiteral("套餐流量更新于 ") + formatDate(*at, DatePattern::monthDayTime));
}

void AccelHomeView::setNotices(std::vector<Notice> notices) {
    notices_ = std::move(notices);
    // Passes the member, since the parameter has been moved from. Banner and page then hold the
    // same order, which the index in noticeTapped relies on.
    banner_->setNotices(notices_);
    banner_->setVisible(!notices_.empty());
}

bool AccelHomeView::popupNoticeShown_ = false;

void AccelHomeView::checkPopupNotices() {
    // The flag is static, so a popup shown by an earlier instance of the page suppresses it here
    // too.
    if (popupNoticeShown_) return;
    const Notice* notice = firstPopupNotice(notices_);
    if (!notice) return;
    // A reload within the delay restarts it, leaving one pending popup at most.
    if (popupTimer_) ports_.scheduler.cancel(*popupTimer_);
    QPointer<AccelHomeView> self(this);
    popupTimer_ = ports_.scheduler.schedule(HomeS::popupDelay, [self] {
        // Marked only once it really shows: a page gone meanwhile leaves it to the next one.
        if (!self || popupNoticeShown_) return;
        // The timer has fired, so its id is dropped and neither the destructor nor a later check
        // tries to cancel it.
        self->popupTimer_.reset();
        // Found again rather than copied: a notice's body can run to megabytes.
        const Notice* shown = firstPopupNotice(self->notices_);
        // The list may have been replaced during the delay and hold no popup notice any more; the
        // flag then stays unset for a later load.
        if (!shown) return;
        popupNoticeShown_ = true;
        (void)showNoticeDialog(self, self->ports_.images, *shown);
    });
}

// Three cases: no group gives a prompt to choose, a group with a named selection gives that name,
// and a group without one gives "自动选择".
void AccelHomeView::updateNode() {
    const HomeNode node = ports_.container.read(homeNodeProvider);
    if (!node.anyGroup) {
        nodeCard_->setText(QStringLiteral("点击选择接入点"));
    } else {
        nodeCard_->setText(node.selected && !node.selected->empty() ? QString::fromStdString(*node.selected)
                                                                    : QStringLiteral("自动选择"));
    }
    nodeCard_->update();
}

void AccelHomeView::updateConnection(bool animate) { power_->setConnected(connected(), animate); }

// Runs on any change of the config and sets both controls from it. During construction isVisible()
// is still false, so the first fill passes false to both.
void AccelHomeView::updateSettings() {
    const PatchClashConfig config = ports_.container.read(patchClashConfigProvider);
    tun_->setValue(config.tun.enable, isVisible());
    modes_->select(config.mode, isVisible());
}

void AccelHomeView::navigateToProxies() {
    const auto items = navigation().getOriginalItems();
    // Falls back to the first navigation item when none is labelled proxies. The pointer refers
    // into `items`, so that local list must live until the page is built.
    const NavigationItem* chosen = items.empty() ? nullptr : &items.front();
    for (const auto& item : items)
        if (item.label == PageLabel::proxies) {
            chosen = &item;
            break;
        }
    if (!chosen) return;
    QWidget* page = chosen->builder ? chosen->builder() : nullptr;
    // The shell's hook is asked just when the item has no builder or its builder returned nothing.
    if (!page && shellHooks().buildPage) page = shellHooks().buildPage(chosen->label);
    // Nothing to open is no reason to show a page that is not one.
    if (!page) return;
    (void)BaseNavigator::push<QVariant>(this, page);
}

// Lays the two cards out by hand: side by side from sideBySideWidth upwards, stacked below it.
void AccelHomeView::placeControls() {
    const int width = controls_->width();
    sideBySide_ = width >= HomeS::sideBySideWidth;
    if (sideBySide_) {
        const int half = (width - HomeS::cardGap) / 2;
        // Both cards take the taller one's height so that their edges line up.
        const int height = std::max(tunCard_->sizeHint().height(), modeCard_->sizeHint().height());
        tunCard_->setGeometry(0, 0, half, height);
        // The second card takes the rest of the width, so an odd pixel is not lost: 501 pixels
        // besides the gap split into 250 and 251.
        modeCard_->setGeometry(half + HomeS::cardGap, 0, width - half - HomeS::cardGap, height);
        // Changing the height sends controls_ another resize and so calls this method again. The
        // width is unchanged, so the second pass finds the same height and it stops there.
        controls_->setFixedHeight(height);
    } else {
        const int tunHeight = tunCard_->sizeHint().height();
        const int modeHeight = modeCard_->sizeHint().height();
        tunCard_->setGeometry(0, 0, width, tunHeight);
        modeCard_->setGeometry(0, tunHeight + HomeS::cardGap, width, modeHeight);
        controls_->setFixedHeight(tunHeight + HomeS::cardGap + modeHeight);
    }
}

void AccelHomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The gap between sections depends on the page's height and not its width, so a short window
    // fits more before it has to scroll.
    column_->setSpacing(height() >= HomeS::tallPage ? HomeS::wideGap : HomeS::narrowGap);
}

bool AccelHomeView::eventFilter(QObject* watched, QEvent* event) {
    // The event is observed and then passed on to the base class, so controls_ still handles its
    // own resize.
    if (watched == controls_ && event->type() == QEvent::Resize) placeControls();
    return QWidget::eventFilter(watched, event);
}

void AccelHomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole page, including the area behind the spinner and the unfilled scroll area.
    painter.fillRect(rect(), AppColors::pageBg());
}

}  // namespace tessarin
