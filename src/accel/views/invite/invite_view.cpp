/*
 * Shows the invitation page with an overview tab and a records tab, and loads what they display.
 * loadData() requests the invite data and the configuration side by side; finishData() stores
 * both, refreshes the overview and then asks for the first page of records, after which the
 * spinner gives way to the tabs. Further pages come through requestDetails() alone. The widgets
 * are filled from codes_, stat_, details_ and the configuration fields, so those are changed first
 * and the update methods called afterwards. Generating a code or a successful dialog starts a full
 * load again.
 */
#include "accel/views/invite/invite_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/config/app_config_service.h"
#include "accel/views/invite/commission_dialogs.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/shown_text.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "common/error_sink.h"
#include "pages/scaffold.h"
#include "platform/clipboard.h"
#include "widgets/buttons.h"
#include "widgets/tab_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace tessarin {

using InviteS = InviteViewStyle;

// What one full load has gathered so far, shared by the callbacks of its two requests. The ticket
// ties it to its generation, so finishData() can tell an outdated load from the current one.
struct InviteView::Load {
    LoadGeneration::Ticket ticket;
    std::optional<ApiResponse> invite;
    std::optional<ApiResponse> config;
    std::optional<std::string> error;
    // Counts down as the requests end, whether with an answer or an exception; it must equal the
    // number of requests loadData() starts.
    int pending = 2;
};

InviteView::InviteView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, InviteS::smallGap, 0, 0);
    bodyColumn->setSpacing(0);
    // The tabs stay under the title; the spinner replaces only their pages.
    tabBar_ = new CommonTabBar({{QStringLiteral("0"), QStringLiteral("邀请概览")},
                                {QStringLiteral("1"), QStringLiteral("邀请记录")}},
                               QStringLiteral("0"), AppColors::surface());
    // The tab values "0" and "1" are the page indexes of tabs_ written as text, so pages have to
    // be added in the same order as the tabs.
    tabBar_->setOnChanged([this](const QString& value) { selectTab(value.toInt()); });
    // Read at each paint: the thumb given above is only the first one.
    tabBar_->setColors({[] { return AppColors::surface(); }, [] { return AppColors::textPrimary(); }, {}});
    // The bar paints no track of its own.
    auto* track = new InviteTintBox([] { return AppColors::surfaceLow(); });
    // The margins leave 4 pixels of the tinted box visible around the bar.
    auto* trackRow = new QHBoxLayout(track);
    trackRow->setContentsMargins(4, 4, 4, 4);
    trackRow->addWidget(tabBar_);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(InviteS::margin, 0, InviteS::margin, InviteS::smallGap);
    tabRow->addWidget(track);
    bodyColumn->addLayout(tabRow);
    auto* stackHost = new QWidget;
    stack_ = new QStackedLayout(stackHost);
    bodyColumn->addWidget(stackHost, 1);

    loadingView_ = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loadingView_);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new AuthSpinner(32, 3, [] { return AppColors::textPrimary(); }), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    stack_->addWidget(loadingView_);
    tabs_ = new QStackedWidget;
    stack_->addWidget(tabs_);

    // ---- overview tab
    overview_ = new PullToRefreshArea(ports_.scheduler);
    // Pulling down here repeats the full load, as the refresh button does, not just the part shown
    // on this tab.
    connect(overview_, &PullToRefreshArea::refreshRequested, this, [this] { loadData(); });
    QVBoxLayout* column = nullptr;
    QWidget* overviewContent = inviteCentredColumn(column);

    auto* statCard = new ServiceCard;
    auto* statColumn = statCard->column();
    // A figure's place in figures_ is the order of these calls: registered, rate, confirmed,
    // pending, withdrawable. updateOverview() and figure() index the list by InviteFigure, so
    // moving or adding a figure must keep the two in step.
    const auto figureLabel = [this](int pixelSize, const QColor& color) {
        QLabel* label = plainTextLabel(QStringLiteral("0"), authFont(pixelSize, 700), color);
        figures_.push_back(label);
        return label;
    };
    auto* firstRow = new QHBoxLayout;
    firstRow->addLayout(inviteFigureColumn(figureLabel(24, AppColors::textPrimary()), QStringLiteral("注册人数"),
                                     AppColors::textSecondary()),
                        1);
    firstRow->addLayout(inviteFigureColumn(figureLabel(24, AppColors::featureText()), QStringLiteral("佣金比例"),
                                     AppColors::textSecondary()),
                        1);
    statColumn->addLayout(firstRow);
    auto* secondRow = new QHBoxLayout;
    secondRow->setSpacing(12);
    for (const auto& [label, color] : {std::pair{QStringLiteral("确认佣金"), inviteGreen()},
                                       std::pair{QStringLiteral("待确认佣金"), inviteAmber()}}) {
        // `color` refers into the loop's temporary list, while the box calls its fill function at
        // later paints, so the function keeps a copy of its own.
        const QColor boxColor = color;
        auto* box = new InviteTintBox([boxColor] { return inviteTint(boxColor); });
        auto* inner = inviteFigureColumn(figureLabel(18, color), label, AppColors::textSecondary());
        inner->setContentsMargins(12, 12, 12, 12);
        box->setLayout(inner);
        secondRow->addWidget(box, 1);
    }
    statColumn->addLayout(secondRow);
    auto* panel = new InviteTintBox([] { return AppColors::primaryAction(); });
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(16, 14, 16, 14);
    panelRow->setSpacing(InviteS::smallGap);
    panelRow->addWidget(serviceIcon(QStringLiteral("account_balance_wallet"), [] { return AppColors::onPrimaryAction(); }, 20));
    panelRow->addWidget(plainTextLabel(QStringLiteral("可提佣金: "), authFont(14), AppColors::onPrimaryAction()));
    panelRow->addStretch(1);
    panelRow->addWidget(figureLabel(20, AppColors::onPrimaryAction()));
    statColumn->addWidget(panel);
    column->addWidget(statCard);

    // The actions row.
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(ServiceCardStyle::shadowMargin, InviteS::smallGap, ServiceCardStyle::shadowMargin,
                                InviteS::smallGap);
    actions->setSpacing(12);
    transfer_ = new ServiceButton(QStringLiteral("转为余额"), ServiceButton::Look::filled);
    transfer_->setIconName(QStringLiteral("swap_horiz"));
    connect(transfer_, &QAbstractButton::clicked, this, [this] { showTransferDialog(); });
    withdraw_ = new ServiceButton(QStringLiteral("申请提现"), ServiceButton::Look::filled);
    withdraw_->setIconName(QStringLiteral("payment"));
    connect(withdraw_, &QAbstractButton::clicked, this, [this] {
        if (!withdrawClosed_) showWithdrawDialog();
    });
    for (ServiceButton* button : {transfer_, withdraw_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    column->addLayout(actions);

    // The codes.
    auto* codesCard = new ServiceCard;
    auto* codesColumn = codesCard->column();
    auto* head = new QHBoxLayout;
    head->addWidget(plainTextLabel(QStringLiteral("我的邀请码"), authFont(15, 700), AppColors::textPrimary()), 1);
    generate_ = new ServiceButton(QStringLiteral("生成"), ServiceButton::Look::outlined);
    generate_->setIconName(QStringLiteral("add"));
    connect(generate_, &QAbstractButton::clicked, this, [this] { generateCode(); });
    head->addWidget(generate_);
    codesColumn->addLayout(head);
    codesEmpty_ = inviteEmptyState(QStringLiteral("link_off"), QStringLiteral("暂无邀请码"), 40);
    codesColumn->addWidget(codesEmpty_);
    // Only the codes in view are made: a panel may send thousands.
    codeHeights_ = std::make_unique<SampledHeights>([this](int) { return codeTile(-1, QStringLiteral("0"), 0); });
    // The placement ignores the row number and gives each row the height of one sample tile at the
    // current width. That works because the tiles share one layout and differ in their texts
    // alone. codeHeights_ must exist before this list, whose placement reads it.
    codesList_ = new LazyRows(
        std::make_unique<ColumnPlacement>([this](int, int width) { return (*codeHeights_)(0, width); }, QMargins(),
                                          InviteS::smallGap),
        [this](int i) {
            // The row number is used as an index without a check, so the list's count has to
            // follow codes_; updateCodes() sees to that.
            const ApiJson& code = codes_[std::size_t(i)];
            // The text shown is limited to codeCharacters; the copy button reads the whole code
            // from codes_ instead.
            return codeTile(i, shownField(code, "code", InviteS::codeCharacters),
                            invite::visitsOf(code));
        });
    codesList_->setKeptRows(InviteS::keptCodes);
    codesColumn->addWidget(codesList_);
    column->addWidget(codesCard);
    // Room to scroll the last code clear of a bar at the page's foot.
    column->addSpacing(SnackBarStyle::minHeight + SnackBarStyle::margin);
    column->addStretch(1);
    overview_->setWidget(overviewContent);
    overviewContent->setAutoFillBackground(false);  // setWidget turns it on
    tabs_->addWidget(overview_);

    // ---- records tab
    recordsStack_ = new QStackedWidget;
    recordsEmpty_ = inviteEmptyState(QStringLiteral("people_outline"), QStringLiteral("暂无邀请记录"), 56);
    recordsStack_->addWidget(recordsEmpty_);
    records_ = new PullToRefreshArea(ports_.scheduler);
    // Pulling down here starts again at page 1 and leaves the overview's data alone.
    connect(records_, &PullToRefreshArea::refreshRequested, this, [this] { loadDetails(true); });
    QVBoxLayout* recordsColumn = nullptr;
    QWidget* recordsContent = inviteCentredColumn(recordsColumn);
    // The cards have a layout of their own, so rebuildRecords() can empty it without touching the
    // tail below.
    recordsList_ = new QVBoxLayout;
    recordsList_->setSpacing(InviteS::gap - 2 * ServiceCardStyle::shadowMargin);
    recordsColumn->addLayout(recordsList_);
    // The button and the spinner share this row; updateRecordsTail() shows one of them at a time.
    tail_ = new QWidget;
    auto* tailRow = new QHBoxLayout(tail_);
    tailRow->setContentsMargins(0, InviteS::smallGap, 0, InviteS::smallGap);
    loadMore_ = new ServiceButton(QStringLiteral("加载更多"), ServiceButton::Look::text);
    connect(loadMore_, &QAbstractButton::clicked, this, [this] { loadMore(); });
    tailSpinner_ = new AuthSpinner(24, 2.5, [] { return AppColors::textPrimary(); });
    tailRow->addStretch(1);
    tailRow->addWidget(loadMore_);
    tailRow->addWidget(tailSpinner_);
    tailRow->addStretch(1);
    recordsColumn->addWidget(tail_);
    recordsColumn->addStretch(1);
    records_->setWidget(recordsContent);
    recordsContent->setAutoFillBackground(false);
    recordsStack_->addWidget(records_);
    tabs_->addWidget(recordsStack_);

    ScaffoldOptions options;
    options.title = QStringLiteral("邀请管理");
    auto* refresh = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    refresh->setToolTip(QStringLiteral("刷新"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { loadData(); });
    refresh_ = refresh;
    options.actions = {refresh};
    fillWithServiceScaffold(this, body, std::move(options));

    // Must exist before loadData() is called, whose setView() raises it.
    snackBars_ = new SnackBarHost(this, ports_.scheduler);
    // Fills the page from the still empty data, so the labels, the empty states and the tail are
    // in a defined state before the first answer arrives.
    updateOverview();
    updateCodes();
    rebuildRecords();
    loadData();
}

// Outdates a load still running, so that its ticket no longer counts as current.
InviteView::~InviteView() { generation_.invalidate(); }

QString InviteView::formatMoney(const ApiJson& cents) const { return tessarin::formatMoney(cents, currencySymbol()); }

// Called both when a full load begins and when it ends: isLoading_ decides between the spinner and
// the tabs. The overview's pull indicator is ended in both cases, since the page's own spinner
// takes over from it.
void InviteView::setView() {
    stack_->setCurrentWidget(isLoading_ ? loadingView_ : static_cast<QWidget*>(tabs_));
    overview_->setRefreshing(false);
    // Keeps the bars above the page that has just been switched to.
    snackBars_->raise();
}

// ---- loads

void InviteView::loadData() {
    // A running full load is not doubled.
    if (generation_.isRunning()) return;
    isLoading_ = true;
    setView();
    // Held by both callbacks, so it lives until the later one has run, in whichever order they
    // come.
    auto load = std::make_shared<Load>();
    load->ticket = generation_.begin();
    // Stores one request's answer or its error. The count goes from 2 to 1 with the first and to 0
    // with the second, which alone calls finishData(). The slot lies inside `load`, which the
    // calling callback keeps alive.
    const auto one = [this, load](std::optional<ApiResponse>& slot, QFuture<ApiResponse> f) {
        try {
            slot = f.takeResult();  // not copied: the codes may be thousands
        } catch (...) {
            // When both requests throw, the error of the one that ended first is kept.
            if (!load->error) load->error = ErrorSink::describe(std::current_exception());
        }
        if (--load->pending == 0) finishData(load);
    };
    // A call that throws at once becomes a failed future. Otherwise its callback would not run,
    // pending would not reach 0 and the spinner would stay.
    const auto start = [](const std::function<QFuture<ApiResponse>()>& call) {
        try {
            return call();
        } catch (...) {
            return QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
        }
    };
    // The two requests run at the same time; neither needs the other's answer.
    whenFinished(start([] { return UserApi::getInviteData(); }), this,
                 [load, one](QFuture<ApiResponse> f) { one(load->invite, f); });
    whenFinished(start([this] { return PanelEndpoints(ports_.api).commConfig(); }), this,
                 [load, one](QFuture<ApiResponse> f) { one(load->config, f); });
}

// Runs once per load, after both requests have ended. What arrived is used even if the other
// request failed.
void InviteView::finishData(const std::shared_ptr<Load>& load) {
    if (!generation_.isCurrent(load->ticket)) return;
    // Ends the load: directly after an error, otherwise when the first page of records has been
    // dealt with. The ticket is tested again because that second wait may outlast this load.
    const auto finish = [this, ticket = load->ticket] {
        if (!generation_.finish(ticket)) return;
        isLoading_ = false;
        setView();
        // Once the shown tab has been laid out.
        if (codesBeforeGenerate_)
            QTimer::singleShot(0, this, [this, before = *std::exchange(codesBeforeGenerate_, std::nullopt)] {
                // The exchange has emptied codesBeforeGenerate_, so a later plain reload does not
                // scroll to a code again.
                revealNewCode(before);
            });
    };
    // An unsuccessful answer, or one that is no object, leaves the previous codes and figures in
    // place. A successful one without a list replaces the old list with an empty one.
    if (load->invite && load->invite->success && load->invite->data.is_object()) {
        const ApiJson& data = load->invite->data;
        const ApiJson* codes = panelread::listField(data, "codes");
        codes_ = codes ? *codes : ApiJson::array();
        const ApiJson* stat = panelread::listField(data, "stat");
        stat_ = stat ? *stat : ApiJson::array();
    }
    // Applied before updateOverview(), which writes the amounts with the currency symbol set here.
    if (load->config && load->config->success && load->config->data.is_object()) applyConfig(load->config->data);
    updateOverview();
    updateCodes();
    // Set by an exception alone. An answer without success is no error here, and the load goes on
    // to the records.
    if (load->error) {
        consoleLine(std::string(invite::kLoadFailed) + *load->error);
        finish();
        return;
    }
    // The spinner stays until the records have come too, as `finish` is handed over as the step to
    // run at the end.
    requestDetails(true, finish);
}

// Replaces the withdrawal methods, the closed flag and the currency symbol together, then brings
// the withdraw button in line with the flag.
void InviteView::applyConfig(const ApiJson& config) {
    // A value of the wrong kind counts as absent.
    withdrawMethods_.clear();
    if (const ApiJson* methods = panelread::listField(config, "withdraw_methods")) {
        // A text is taken as it is, since dump() would put quotes around it; another kind is shown
        // as its JSON, so the number 3 becomes "3".
        for (const ApiJson& method : *methods)
            withdrawMethods_.push_back(QString::fromStdString(method.is_string() ? method.get<std::string>()
                                                                                  : method.dump()));
    }
    withdrawClosed_ = panelread::withdrawClosed(config);
    currencySymbol_ = panelread::currencySymbolOf(config);
    applyWithdrawState();
}

void InviteView::loadDetails(bool reset) { requestDetails(reset, {}); }

void InviteView::loadMore() { requestDetails(false, {}); }

// Fetches one page of records, page 1 on a reset and the next one otherwise, and calls `done` at
// the end whether or not the page could be used.
void InviteView::requestDetails(bool reset, std::function<void()> done) {
    // One page at a time: a second request is dropped, but `done` still runs, because a full load
    // waits for it to take its spinner away.
    if (isLoadingDetails_) {
        if (done) done();
        return;
    }
    // The page counts once it arrived: a failed one is asked again.
    const int page = reset ? 1 : currentPage_ + 1;
    // Both flags are set before updateRecordsTail(), which reads them to choose between the tail's
    // spinner and its button and to show the pull indicator.
    isLoadingDetails_ = true;
    resetRunning_ = reset;
    updateRecordsTail();
    QFuture<ApiResponse> request;
    try {
        // With currentPage_ at 2, loading more asks for page 3. If that fails, currentPage_ stays
        // 2 and the next tap asks for page 3 again.
        request = UserApi::getInviteDetails(page);
    } catch (...) {
        request = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    whenFinished(request, this, [this, page, reset, done = std::move(done)](QFuture<ApiResponse> f) {
        try {
            const ApiResponse answer = f.takeResult();  // not copied: a page may be long
            // An unsuccessful or null answer is passed over without a message, and the list stays
            // as it was.
            if (answer.success && !answer.data.is_null()) applyDetails(answer.data, page, reset);
        } catch (...) {
            // Reached both when the request failed and when applyDetails() refused the data.
            consoleLine(std::string(invite::kDetailsFailed) + ErrorSink::describe(std::current_exception()));
        }
        // The flags go down before the rebuild, whose updateRecordsTail() would otherwise still
        // show the page as loading.
        isLoadingDetails_ = false;
        resetRunning_ = false;
        rebuildRecords();
        // Last, so that the cards are in place when a full load switches from its spinner to the
        // tabs.
        if (done) done();
    });
}

// Accepts an object with "total" and "data", or a bare array of rows; data of another kind changes
// nothing. The rows and the total are read into locals first, so an exception from the check of
// the total leaves the list, the total and the page number as they were.
void InviteView::applyDetails(const ApiJson& data, int page, bool reset) {
    std::vector<ApiJson> rows;
    std::optional<std::int64_t> total;
    if (data.is_object()) {
        // A missing or null total becomes 0, which means no further page is offered. A total of
        // another kind, a text for instance, throws, and requestDetails() logs it.
        const ApiJson* value = panelread::field(data, "total");
        if (value && !value->is_null() && !value->is_number_integer())
            throw std::invalid_argument("total is not an integer");
        // A count out of range (negative, 2^64 - 1) is none, so the rows
        // that came stand in: never a wrapped or endless "more" row.
        total = value && !value->is_null() ? panelread::countOf(*value) : std::optional<std::int64_t>(0);
        if (const ApiJson* list = panelread::listField(data, "data")) rows.assign(list->begin(), list->end());
    } else if (data.is_array()) {
        rows.assign(data.begin(), data.end());
    } else {
        return;
    }
    // Emptied only now that a usable page is at hand, so a failed reload keeps the old records on
    // show.
    if (reset) details_.clear();
    details_.insert(details_.end(), rows.begin(), rows.end());
    // Without a usable total the rows held so far count as all there are, and hasMoreRow() is
    // false.
    total_ = total.value_or(std::int64_t(details_.size()));
    currentPage_ = page;
}

// ---- actions

void InviteView::generateCode() {
    // Asks for a new code and, on success, reloads the page to show it; the answer's own data is
    // not read.
    QFuture<ApiResponse> request;
    try {
        request = UserApi::generateInviteCode();
    } catch (...) {
        request = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    whenFinished(request, this, [this](QFuture<ApiResponse> f) {
        ApiResponse answer;
        try {
            answer = f.result();
        } catch (...) {
            answer.message = ErrorSink::describe(std::current_exception());
        }
        if (answer.success) {
            snackBars_->showSuccess(QStringLiteral("生成成功"));
            // Taken before the reload replaces codes_. Once that load ends, revealNewCode()
            // compares the new list with this one to find the added code.
            codesBeforeGenerate_ = codes();
            loadData();
        } else {
            snackBars_->showFailure(QString::fromStdString(panelread::messageOr(answer, "生成失败")));
        }
    });
}

void InviteView::copyCode(const QString& code) {
    // Read at the tap, so a configuration that has changed since the page was made is used. With
    // no configuration the website is empty and the bare code is copied.
    const auto config = AppConfigService::config();
    const QString website = config ? QString::fromStdString(config->invitationWebsite) : QString();
    const invite::CopyText copy = invite::copyTextFor(website, code);
    ports_.clipboard.setText(copy.text);
    snackBars_->showSuccess(copy.message);
}

void InviteView::showTransferDialog() {
    // The dialog gets the amount as it stands now; a load that ends while it is open does not
    // change it.
    auto* dialog = new TransferDialog(availableCents(), currencySymbol(),
                                      [](std::int64_t cents) { return UserApi::transferCommission(cents); });
    whenFinished(showServiceDialog(this, dialog, true), this, [this](QFuture<std::optional<QVariant>> f) {
        // A future can end without a result, and a dialog closed by cancelling carries no value.
        // In both cases nothing is shown or loaded; only a true goes on.
        if (f.resultCount() == 0 || !f.result() || !f.result()->toBool()) return;
        snackBars_->showSuccess(QString::fromUtf8(commission::kTransferDone));
        // The transfer has changed the commission, so the figures are fetched again.
        loadData();
    });
}

void InviteView::showWithdrawDialog() {
    auto* dialog = new WithdrawDialog(
        availableCents(), currencySymbol(), withdrawMethods_,
        [](const std::string& account, std::int64_t cents, const std::string& method) {
            // Note the order of the arguments: account, cents, method, as WithdrawDialog::send()
            // passes them.
            return UserApi::withdrawCommission(account, cents, method);
        });
    whenFinished(showServiceDialog(this, dialog, true), this, [this](QFuture<std::optional<QVariant>> f) {
        // The same test as for the transfer: only a dialog closed with true counts as sent.
        if (f.resultCount() == 0 || !f.result() || !f.result()->toBool()) return;
        snackBars_->showSuccess(QString::fromUtf8(commission::kWithdrawDone));
        loadData();
    });
}

void InviteView::selectTab(int index) {
    // An index outside the pages is ignored, which leaves both the page and the bar unchanged.
    if (index < 0 || index >= tabs_->count()) return;
    tabs_->setCurrentIndex(index);
    // Keeps the bar in step when the tab is chosen from code and not by a tap on the bar.
    tabBar_->setValue(QString::number(index));
}

// Fills the page from given data without a request, following the steps of a full load: the data
// and configuration first, then the records as page 1, then the widgets.
void InviteView::showData(const ApiJson& inviteData, const ApiJson& config, const ApiJson& details) {
    // A full load still running becomes outdated, so finishData() returns early and does not
    // overwrite the data given here.
    generation_.invalidate();
    codes_ = inviteData.contains("codes") ? inviteData["codes"] : ApiJson::array();
    stat_ = inviteData.contains("stat") ? inviteData["stat"] : ApiJson::array();
    applyConfig(config);
    applyDetails(details, 1, true);
    isLoading_ = false;
    isLoadingDetails_ = false;
    updateOverview();
    updateCodes();
    rebuildRecords();
    setView();
}

// ---- what the page shows

int InviteView::currentTab() const { return tabs_->currentIndex(); }

// A value beyond the figures made throws std::out_of_range, as at() checks the index.
QString InviteView::figure(InviteFigure which) const { return figures_.at(std::size_t(which))->text(); }

std::int64_t InviteView::availableCents() const { return invite::availableCents(stat_); }

// The order of `stat` is not that of the figures on the page: 0 is the people registered, 1 the
// confirmed and 2 the pending commission, 3 the rate, and 4 the withdrawable amount.
void InviteView::updateOverview() {
    figures_[std::size_t(InviteFigure::registered)]->setText(invite::countText(stat_, 0));
    figures_[std::size_t(InviteFigure::rate)]->setText(invite::rateText(stat_, 3) + QStringLiteral("%"));
    const auto money = [this](std::size_t position) {
        return tessarin::formatMoney(invite::amountCents(stat_, position), currencySymbol());
    };
    figures_[std::size_t(InviteFigure::confirmed)]->setText(money(1));
    figures_[std::size_t(InviteFigure::pending)]->setText(money(2));
    figures_[std::size_t(InviteFigure::withdrawable)]->setText(tessarin::formatMoney(availableCents(), currencySymbol()));
    applyWithdrawState();
}

void InviteView::applyWithdrawState() {
    withdraw_->setText(withdrawClosed_ ? QStringLiteral("提现关闭") : QStringLiteral("申请提现"));
    // Closed: grey and inert (its tap checks the flag); a disabled button's
    // faded label would be unreadable on grey.
    withdraw_->setCursor(withdrawClosed_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Without focus the closed button cannot be reached by the keyboard either.
    withdraw_->setFocusPolicy(withdrawClosed_ ? Qt::NoFocus : Qt::StrongFocus);
    if (withdrawClosed_) {
        withdraw_->setFillColor([] { return AppColors::border(); });
        withdraw_->setLabelColor([] { return AppColors::textTertiary(); });
    } else {
        // Empty functions replace the grey ones, so the button does not keep them when withdrawals
        // open again.
        withdraw_->setFillColor({});
        withdraw_->setLabelColor({});
    }
    // The label may have become longer or shorter, so the layout is told to ask for the size
    // again.
    withdraw_->updateGeometry();
    withdraw_->update();
}

// A code without a readable text gives an empty string instead of being left out, so positions
// here match those in codes_. revealNewCode() relies on this when it uses a position as a row
// number.
QStringList InviteView::codes() const {
    QStringList out;
    for (const ApiJson& code : codes_) out.push_back(QString::fromStdString(panelread::textField(code, "code").value_or("")));
    return out;
}

QStringList InviteView::visitTexts() const {
    QStringList out;
    for (const ApiJson& code : codes_)
        out.push_back(QStringLiteral("访问次数: ") + QString::number(invite::visitsOf(code)));
    return out;
}

void InviteView::updateCodes() {
    codesEmpty_->setVisible(codes_.empty());
    // Drops the sampled heights before the count is set, so the rows are placed by fresh ones.
    codeHeights_->forget();
    codesList_->setCount(int(codes_.size()));
}

int InviteView::madeCodeTiles() const { return codesList_->madeRows(); }

// Builds the tile for one row, and also the sample whose height stands for the rows; that one has
// the index -1.
QWidget* InviteView::codeTile(int index, const QString& text, std::int64_t visits) {
    {
        auto* tile = new InviteTintBox([] { return AppColors::surfaceLow(); });
        tile->setObjectName(QStringLiteral("inviteCode"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(12);
        row->addWidget(serviceIcon(QStringLiteral("link"), [] { return AppColors::textSecondary(); }, 20));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        QFont mono = authFont(15, 600);
        mono.setFamilies({QStringLiteral("monospace")});
        lines->addWidget(plainTextLabel(text, mono, AppColors::textPrimary()));
        lines->addWidget(plainTextLabel(QStringLiteral("访问次数: ") + QString::number(visits), authFont(12),
                                        AppColors::textSecondary()));
        row->addLayout(lines, 1);
        auto* copy = new CopyButton(QStringLiteral("复制"));
        // The whole code is copied, read when tapped (the tile goes with the list it shows).
        connect(copy, &QAbstractButton::clicked, this, [this, index] {
            // The check makes the button of the sample tile do nothing, and covers a tap on a tile
            // whose index lies past the end of a shorter list.
            if (index >= 0 && std::size_t(index) < codes_.size())
                copyCode(QString::fromStdString(panelread::textField(codes_[std::size_t(index)], "code").value_or("")));
        });
        row->addWidget(copy);
        return tile;
    }
}

// Scrolls the overview to the first code that was not in the list before. With A and B before and
// C, A, B now, that is row 0.
void InviteView::revealNewCode(const QStringList& before) {
    const QStringList now = codes();
    if (now.isEmpty()) return;
    // The last row is the fallback when no code is new, for example when the reload brought the
    // same list.
    qsizetype index = now.size() - 1;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (!before.contains(now[i])) {
            index = i;
            break;
        }
    }
    // Laid out now, the scroll range included, so the tile's place is known
    // before scrolling to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The tile's place, whether or not it is made yet.
    const QRect box = codesList_->rowBox(int(index));
    // ensureVisible() expects a point in the coordinates of the scrolled widget, so the tile's
    // centre is mapped from the list to that widget.
    const QPoint centre = codesList_->mapTo(overview_->widget(), box.center());
    // Half the tile's size as margin brings the whole tile into view and not just its centre. The
    // extra height leaves room for the message bar, which is showing the success at this moment.
    overview_->ensureVisible(centre.x(), centre.y(), box.width() / 2,
                             box.height() / 2 + SnackBarStyle::minHeight + 2 * SnackBarStyle::margin);
}

// Makes the cards anew from details_ on each call, so a further page rebuilds the earlier cards
// too.
void InviteView::rebuildRecords() {
    // takeAt() returns null once the layout is empty, which ends the loop. Taking an item hands it
    // over without its widget, so both are deleted here.
    while (QLayoutItem* item = recordsList_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ApiJson& record : details_) {
        auto* card = new ServiceCard;
        card->setObjectName(QStringLiteral("inviteRecord"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new ServiceIconBox(QStringLiteral("receipt_long"), 36, [] { return AppColors::surfaceLow(); },
                                   [] { return AppColors::textPrimary(); }),
                       0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto* first = new QHBoxLayout;
        const ApiJson* amount = panelread::field(record, "order_amount");
        // A record without an amount is shown as 0.
        QLabel* order = plainTextLabel(QStringLiteral("订单: ") + formatMoney(amount ? *amount : ApiJson(0)),
                                       authFont(14, 500), AppColors::textPrimary());
        order->setObjectName(QStringLiteral("orderAmount"));
        first->addWidget(order, 1);
        const ApiJson* got = panelread::field(record, "get_amount");
        const ApiJson gotValue = got ? *got : ApiJson(0);
        // Green marks a commission above zero: 1 cent is green, while 0 or an unreadable amount
        // keeps the normal text colour.
        const bool earned = panelread::amountCentsOf(gotValue, true).value_or(0) > 0;
        QLabel* commission = plainTextLabel(QStringLiteral("+") + formatMoney(gotValue), authFont(15, 700),
                                            earned ? inviteGreen() : AppColors::textPrimary());
        commission->setObjectName(QStringLiteral("commission"));
        first->addWidget(commission);
        lines->addLayout(first);
        const std::string tradeNo = panelread::textField(record, "trade_no").value_or("");
        // Without an order number the line is left out, and the date moves up.
        if (!tradeNo.empty()) {
            auto* number = new ServiceElidedText(authFont(12), [] { return AppColors::textSecondary(); });
            number->setObjectName(QStringLiteral("tradeNo"));
            number->setText(QStringLiteral("订单号: ") + QString::fromStdString(tradeNo));
            lines->addWidget(number);
        }
        QLabel* date = plainTextLabel(panelTimeText(record, "created_at", DatePattern::dateTime), authFont(12),
                                      AppColors::textTertiary());
        date->setObjectName(QStringLiteral("createdAt"));
        lines->addWidget(date);
        row->addLayout(lines, 1);
        recordsList_->addWidget(card);
    }
    // After the cards, and also when there are none, so the tail and the empty state match the
    // current list.
    updateRecordsTail();
}

// With 10 rows held and a total of 25 there is more to load; at 25 rows, or with a total below the
// rows held, the tail disappears.
bool InviteView::hasMoreRow() const { return std::int64_t(details_.size()) < total_; }

void InviteView::updateRecordsTail() {
    // The empty state waits until no page is loading. Until then the list area stays in view,
    // although it has no cards, so that its pull indicator can be seen.
    recordsStack_->setCurrentWidget(details_.empty() && !isLoadingDetails_ ? recordsEmpty_
                                                                            : static_cast<QWidget*>(records_));
    tail_->setVisible(hasMoreRow());
    loadMore_->setVisible(!isLoadingDetails_);
    tailSpinner_->setVisible(isLoadingDetails_);
    // The pull indicator belongs to a reload from page 1; loading a further page shows progress in
    // the tail alone.
    records_->setRefreshing(isLoadingDetails_ && resetRunning_);
}

// The background colour is asked for at each paint, so a repaint picks up a changed one.
void InviteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::pageBg());
}

}  // namespace tessarin
