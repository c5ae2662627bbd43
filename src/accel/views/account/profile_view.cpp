/*
 * Shows the signed-in user's account page: user card, traffic card, menu and logout, with loading
 * and error views stacked in its place. A load asks for the panel's config and a usage refresh
 * together, and the later answer ends it, filling the cards and menu and choosing the view. Usage
 * changes reported between loads go straight to the cards, all of which read the one copy in
 * userData_. A generation ticket lets the newest load alone touch the page, and promises tell
 * callers when loading is over. Showing the page again refreshes the menu and may start another
 * load.
 */
#include "accel/views/account/profile_view.h"

#include "accel/api/api_client.h"
#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/account_menu.h"
#include "accel/views/account/service_pages.h"
#include "accel/views/auth/accel_splash_page.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/open_external.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "common/error_sink.h"
#include "common/scheduler.h"
#include "l10n/l10n.h"
#include "platform/clipboard.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/icons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tessarin {

using ProfileS = ProfileViewStyle;

namespace {

// The expiry chip: text on the primary colour, red when urgent.
class ExpiryChip final : public QWidget {
public:
    void set(const QString& text, bool urgent) {
        text_ = text;
        urgent_ = urgent;
        // The size hint follows the text, so the layout has to measure again; a repaint alone
        // would keep the old width.
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] bool urgent() const { return urgent_; }
    [[nodiscard]] QSize sizeHint() const override {
        // Ten pixels on each side of the text: a text 70 wide makes a chip of 90.
        return {QFontMetrics(authFont(12, 600)).horizontalAdvance(text_) + 20, 24};
    }
    // Equal to the hint, so a tight layout does not squeeze the date; fitRows moves the block to
    // another row instead.
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(urgent_ ? QColor::fromRgba(AppColors::kErrorRed) : AppColors::textPrimary());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.setFont(authFont(12, 600));
        painter.setPen(AppColors::onPrimaryAction());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool urgent_ = false;
};

// The usage bar on its track.
class UsageBar final : public QWidget {
public:
    UsageBar() { setFixedHeight(ProfileS::barHeight); }
    void set(const profile::Traffic& traffic) {
        traffic_ = traffic;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double r = height() / 2.0;
        painter.setBrush(AppColors::border());
        painter.drawRoundedRect(QRectF(rect()), r, r);
        // With nothing used the bare track stays, as the minimum width below would otherwise paint
        // a dot.
        if (traffic_.fill <= 0) return;
        painter.setBrush(traffic_.urgent ? QColor::fromRgba(AppColors::kErrorRed) : AppColors::textPrimary());
        // At least as wide as high, so a small share still has round ends: on a bar 300 wide and 8
        // high, a fill of 0.01 gives 3 and is drawn as 8.
        painter.drawRoundedRect(QRectF(0, 0, std::max(double(height()), width() * traffic_.fill), height()), r, r);
    }

private:
    profile::Traffic traffic_;
};

// The red logout button across the page.
class LogoutButton final : public QAbstractButton {
public:
    LogoutButton() {
        setText(QStringLiteral("退出登录"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(ProfileS::logoutHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = QColor::fromRgba(AppColors::kErrorRed);
        QColor fill = red;
        // The red deepens with attention: 8% at rest, 12% under the pointer, 16% while pressed.
        fill.setAlphaF(underMouse() || isDown() ? (isDown() ? 0.16f : 0.12f) : 0.08f);
        QColor edge = red;
        edge.setAlphaF(0.2f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        const QFont font = authFont(15, 600);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        // Centres icon, gap and text as one group. On a button 300 wide with a text of 60 the icon
        // starts at (300 - 60 - 28) / 2 = 106 and the text 28 further on, at 134.
        const double left = (width() - textWidth - 20 - 8) / 2.0;
        MaterialIcons::paint(painter, QRectF(left, height() / 2.0 - 10, 20, 20), QStringLiteral("logout"), red);
        painter.setFont(font);
        painter.setPen(red);
        painter.drawText(QRectF(left + 28, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // The fill depends on underMouse(), which changes here without a repaint of its own.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

QVBoxLayout* cardColumn(ServiceCard* card) {
    auto* column = new QVBoxLayout(card);
    const int m = ServiceCardStyle::shadowMargin + ProfileS::cardPadding;
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(12);
    return column;
}

}  // namespace

// ---- the page

struct ProfileView::Load {
    // State of one load, shared by its two answers. pending counts the answers still to come,
    // whether they succeed or fail, and error keeps the first failure.
    LoadGeneration::Ticket ticket;
    std::optional<ApiResponse> config;
    std::optional<std::string> error;
    int pending = 2;
};

ProfileView::ProfileView(ServiceViewPorts& ports, QWidget* parent)
    : QWidget(parent), ports_(ports), now_([] { return QDateTime::currentDateTime(); }) {
    stack_ = new QStackedLayout(this);

    loadingView_ = serviceLoadingView(QStringLiteral("加载中..."));
    stack_->addWidget(loadingView_);
    const ServiceErrorView error = serviceErrorView(ProfileS::margin);
    errorView_ = error.view;
    errorText_ = error.text;
    retry_ = error.retry;
    connect(retry_, &QAbstractButton::clicked, this, [this] { loadUserData(); });
    stack_->addWidget(errorView_);

    // Content: always scrollable, so a pull at the top reloads.
    scroll_ = new PullToRefreshArea(ports_.scheduler);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    // Viewport and content stay unfilled so that the background painted in paintEvent shows
    // through.
    scroll_->viewport()->setAutoFillBackground(false);
    connect(scroll_, &PullToRefreshArea::refreshRequested, this, [this] { loadUserData(); });
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    // The cards bring their own shadow margin, so the page margin is reduced by it; the parts that
    // are not cards, such as the header, add it back.
    const int side = ProfileS::margin - ServiceCardStyle::shadowMargin;
    column->setContentsMargins(side, ProfileS::margin, side, ProfileS::margin + ProfileS::margin);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(ServiceCardStyle::shadowMargin, 0, 0, 0);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(plainTextLabel(QStringLiteral("用户中心"), authFont(26, 700), AppColors::textPrimary()));
    headerColumn->addWidget(
        plainTextLabel(QStringLiteral("管理您的账户与服务"), authFont(14), AppColors::textSecondary()));
    column->addWidget(header);
    column->addSpacing(ProfileS::sectionGap - ServiceCardStyle::shadowMargin);

    // Shown while a figure of the usage could not be read; the cards show
    // what could.
    unreadable_ = new QWidget;
    auto* unreadableRow = new QVBoxLayout(unreadable_);
    unreadableRow->setContentsMargins(ServiceCardStyle::shadowMargin, 0, ServiceCardStyle::shadowMargin,
                                      ProfileS::cardGap - ServiceCardStyle::shadowMargin);
    unreadableNote_ = new ServiceNoteBox(QStringLiteral("info_outline"), {[] { return AppColors::surfaceLow(); },
                                                                          [] { return AppColors::textSecondary(); },
                                                                          {}});
    unreadableRow->addWidget(unreadableNote_);
    unreadable_->setVisible(false);
    column->addWidget(unreadable_);

    // User card: avatar | e-mail and plan | expiry; narrow, the expiry
    // stands under the e-mail and plan.
    auto* user = new ServiceCard;
    userGrid_ = new QGridLayout(user);
    const int m = ServiceCardStyle::shadowMargin + ProfileS::cardPadding;
    userGrid_->setContentsMargins(m, m, m, m);
    userGrid_->setHorizontalSpacing(ProfileS::userRowGap);
    userGrid_->setVerticalSpacing(ProfileS::userRowGap);
    // The middle column takes the spare width, so the avatar and the expiry keep their own size at
    // the edges.
    userGrid_->setColumnStretch(1, 1);
    userGrid_->addWidget(new ServiceIconBox(QStringLiteral("person"), ProfileS::avatarSize,
                                            [] { return AppColors::surfaceLow(); },
                                            [] { return AppColors::textPrimary(); }),
                         0, 0);
    auto* who = new QVBoxLayout;
    who->setSpacing(6);
    auto* emailRow = new QHBoxLayout;
    emailRow->setSpacing(4);
    email_ = new ServiceElidedText(authFont(16, 600), [] { return AppColors::textPrimary(); });
    email_->setMinimumWidth(40);
    // As wide as the address, so the copy mark stands right after it; a long
    // one shrinks and is cut.
    email_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    emailRow->addWidget(email_);
    copy_ = new CopyButton(QStringLiteral("复制邮箱"));
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        ports_.clipboard.setText(emailText());
        snackBars_->showSuccess(QString::fromUtf8(profile::kCopied));
    });
    emailRow->addWidget(copy_);
    emailRow->addStretch(1);
    who->addLayout(emailRow);
    auto* planRow = new QHBoxLayout;
    planRow->setSpacing(6);
    const QColor green = QColor::fromRgba(AppColors::kSuccessGreen);
    planRow->addWidget(new ServiceIconBox(
        QStringLiteral("check"), 18, [] { return AppColors::greenBg(AppColors::isDark() ? 0.16 : 0.1); },
        [] { return QColor::fromRgba(AppColors::kSuccessGreen); }, true));
    plan_ = plainTextLabel(QString(), authFont(13, 600), green);
    planRow->addWidget(plan_, 1);
    who->addLayout(planRow);
    userGrid_->addLayout(who, 0, 1);
    expiry_ = new QWidget;
    auto* expiry = new QVBoxLayout(expiry_);
    expiry->setContentsMargins(0, 0, 0, 0);
    expiry->setSpacing(6);
    auto* expiryHead = new QHBoxLayout;
    expiryHead->setSpacing(4);
    expiryHead->addStretch(1);
    expiryHead->addWidget(serviceIcon(QStringLiteral("calendar_today"), [] { return AppColors::textSecondary(); }, 14));
    expiryHead->addWidget(plainTextLabel(QStringLiteral("到期时间"), authFont(12), AppColors::textSecondary()));
    expiry->addLayout(expiryHead);
    chip_ = new ExpiryChip;
    expiry->addWidget(chip_, 0, Qt::AlignRight);
    userGrid_->addWidget(expiry_, 0, 2);
    column->addWidget(user);
    // The cards above and below each contribute a shadow margin to the visible gap, so both are
    // taken off.
    column->addSpacing(ProfileS::cardGap - 2 * ServiceCardStyle::shadowMargin);

    // Traffic card.
    auto* trafficCard = new ServiceCard;
    auto* trafficColumn = cardColumn(trafficCard);
    auto* trafficHead = new QHBoxLayout;
    trafficHead->setSpacing(8);
    trafficHead->addWidget(serviceIcon(QStringLiteral("data_usage"), [] { return AppColors::textPrimary(); }));
    trafficHead->addWidget(plainTextLabel(QStringLiteral("已用流量"), authFont(15, 600), AppColors::textPrimary()));
    trafficHead->addStretch(1);
    traffic_ = plainTextLabel(QString(), authFont(14, 600), AppColors::textPrimary());
    trafficHead->addWidget(traffic_);
    trafficColumn->addLayout(trafficHead);
    updated_ = plainTextLabel(QString(), authFont(12), AppColors::textTertiary());
    trafficColumn->addWidget(updated_);
    bar_ = new UsageBar;
    trafficColumn->addWidget(bar_);
    resetLine_ = new QWidget;
    auto* resetRow = new QHBoxLayout(resetLine_);
    resetRow->setContentsMargins(0, 0, 0, 0);
    resetRow->setSpacing(6);
    resetRow->addWidget(serviceIcon(QStringLiteral("schedule"), [] { return AppColors::textSecondary(); }, 14));
    resetText_ = plainTextLabel(QString(), authFont(12), AppColors::textSecondary());
    resetRow->addWidget(resetText_, 1);
    trafficColumn->addWidget(resetLine_);
    actions_ = new QBoxLayout(QBoxLayout::LeftToRight);
    actions_->setSpacing(ProfileS::actionGap);
    renew_ = new ServiceButton(QStringLiteral("续费套餐"), ServiceButton::Look::filled);
    renew_->setIconName(QStringLiteral("autorenew"));
    connect(renew_, &QAbstractButton::clicked, this, [this] { ports_.controller.toPage(PageLabel::plans); });
    reset_ = new ServiceButton(servicePageTitle(ServicePage::trafficReset), ServiceButton::Look::outlined);
    reset_->setIconName(QStringLiteral("refresh"));
    connect(reset_, &QAbstractButton::clicked, this,
            [this] { openServicePage(this, ServicePage::trafficReset, ports_); });
    // Equal stretch and an expanding policy give the two buttons the same width side by side, and
    // the full width when fitRows stacks them.
    for (ServiceButton* button : {renew_, reset_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions_->addWidget(button, 1);
    }
    trafficColumn->addSpacing(4);
    trafficColumn->addLayout(actions_);
    column->addWidget(trafficCard);
    column->addSpacing(ProfileS::cardGap - 2 * ServiceCardStyle::shadowMargin);

    menu_ = new AccountMenu([this](AccountEntry entry) { runEntry(entry); });
    column->addWidget(menu_);
    column->addSpacing(ProfileS::sectionGap - ServiceCardStyle::shadowMargin);

    logout_ = new LogoutButton;
    connect(logout_, &QAbstractButton::clicked, this, [this] { handleLogout(); });
    auto* logoutBox = new QWidget;
    auto* logoutRow = new QHBoxLayout(logoutBox);
    logoutRow->setContentsMargins(ServiceCardStyle::shadowMargin, 0, ServiceCardStyle::shadowMargin, 0);
    logoutRow->addWidget(logout_);
    column->addWidget(logoutBox);
    column->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    stack_->addWidget(scroll_);

    // Has to exist before the first load below, because setView raises it.
    snackBars_ = new SnackBarHost(this, ports_.scheduler);
    // The usage listener ends with the page.
    connect(&ports_.usage, &SubscribeUsage::changed, this, [this] {
        userData_ = ports_.usage.data();
        updateCards();
    });

    // Usage already known fills the cards before the load starts. The load comes last because it
    // uses the views, the snack bars and the clock set up above.
    userData_ = ports_.usage.data();
    updateCards();
    updateMenu();
    loadUserData();
}

// Invalidating comes first, so code woken by a finished promise finds no load running; the release
// then keeps callers from waiting on a page that is gone.
ProfileView::~ProfileView() {
    // Answers still on their way find a superseded load.
    generation_.invalidate();
    releaseLoadWaiters();
}

void ProfileView::releaseLoadWaiters() {
    // The list is emptied before the first finish(), since a continuation may run at once and
    // start a new load; its waiter then goes into the fresh list and is not finished too early.
    for (const auto& waiter : std::exchange(loadWaiters_, {})) waiter->finish();
}

void ProfileView::setClock(std::function<QDateTime()> now) {
    now_ = std::move(now);
    // Whether the expiry is urgent depends on the time, so the cards are worked out again with the
    // new clock.
    updateCards();
}

void ProfileView::setView() {
    // Loading wins over an error, and an error over the content.
    stack_->setCurrentWidget(isLoading_ ? loadingView_ : error_ ? errorView_ : static_cast<QWidget*>(scroll_));
    if (error_) errorText_->setText(*error_);
    // The snack bars share the page with the stacked views, so they are put back on top after a
    // switch.
    snackBars_->raise();
}

// The future finishes without an exception, also when the load fails; the failure is shown on the
// page. If a newer load takes over, earlier callers wait for that one, as the waiters are released
// together.
QFuture<void> ProfileView::loadUserData() {
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    loadWaiters_.push_back(waiter);
    // Taken at the start, so a load that fails counts as an attempt in the reload rule too.
    lastLoadTime_ = now_();
    ++loadsStarted_;
    consoleLine("[ProfileView] 开始加载用户数据...");
    isLoading_ = true;
    error_.reset();
    setView();
    auto load = std::make_shared<Load>();
    // Beginning a new generation makes the ticket of a load still under way stale, and finishLoad
    // drops that one.
    load->ticket = generation_.begin();
    // Runs the reading of one answer. A failed future throws while being read; the exception is
    // caught here so that the count goes down either way. With two answers it goes 2, 1, 0, and
    // whichever comes second ends the load.
    const auto one = [this, load](const std::function<void()>& read) {
        try {
            read();
        } catch (...) {
            if (!load->error) load->error = ErrorSink::describe(std::current_exception());
        }
        if (--load->pending == 0) finishLoad(load);
    };
    // Both requests run together.
    QFuture<ApiResponse> config;
    try {
        config = PanelEndpoints(ports_.api).commConfig();
    } catch (...) {
        // A request that throws before giving a future becomes a failed future, so it takes the
        // same path as a failed answer and pending still reaches 0.
        config = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    whenFinished(config, this, [load, one](QFuture<ApiResponse> f) { one([&] { load->config = f.result(); }); });
    // The future is already finished here, so waitForFinished does not block; it is called to
    // rethrow a stored exception, as a void future has no result to read.
    whenFinished(ports_.usage.refresh(), this, [one](QFuture<void> f) { one([&] { f.waitForFinished(); }); });
    return waiter->future();
}

void ProfileView::finishLoad(const std::shared_ptr<Load>& load) {
    // A newer load owns the page now.
    if (!generation_.finish(load->ticket)) return;
    // One failed answer is enough to show the error view, even when the other arrived well.
    if (!load->error) {
        userData_ = ports_.usage.data();
        // An answer without success, or without data, is not an error: the group link known from
        // before stays. A good answer lacking the field clears it.
        if (load->config && load->config->success && !load->config->data.is_null()) {
            // Anything but a text counts as no link.
            const auto link = panelread::textField(load->config->data, "telegram_discuss_link");
            groupLink_ = link ? std::optional<QString>(QString::fromStdString(*link)) : std::nullopt;
        }
    } else {
        consoleLine("[ProfileView] 加载失败: " + *load->error);
        error_ = QStringLiteral("加载失败: ") + QString::fromStdString(*load->error);
    }
    // Cleared before setView, which would otherwise keep the loading view in front.
    isLoading_ = false;
    updateCards();
    updateMenu();
    setView();
    // Last, so that callers who waited find cards, menu and view already up to date.
    releaseLoadWaiters();
}

// Puts the given data on screen without a request. A load under way is dropped and its waiters
// released, so a late answer cannot replace the data; the menu is left as it is.
void ProfileView::showUserData(const std::optional<ApiJson>& data) {
    generation_.invalidate();
    releaseLoadWaiters();
    userData_ = data;
    isLoading_ = false;
    error_.reset();
    updateCards();
    setView();
}

void ProfileView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Turned to, a pushed page closed, or the window shown: the menu's
    // conditions and the reload rule are looked at again.
    updateMenu();
    loadIfNeeded();
}

void ProfileView::loadIfNeeded() {
    // A running load is not chained by another.
    if (generation_.isRunning()) return;
    if (!profile::needsReload(now_(), ports_.usage.updatedAt(), lastLoadTime_)) return;
    consoleLine("[ProfileView] 检测到需要刷新数据，上次加载: " +
                (lastLoadTime_ ? lastLoadTime_->toString(Qt::ISODateWithMs).toStdString() : std::string("null")));
    loadUserData();
}

// Fills the cards from userData_, which may be empty. Labels without data are set anew too, so
// nothing of an earlier account stays behind.
void ProfileView::updateCards() {
    const QString email =
        userData_ ? QString::fromStdString(panelread::textField(*userData_, "email").value_or("")) : QString();
    static_cast<ServiceElidedText*>(email_)->setText(email);
    plan_->setText(profile::planName(userData_));
    static_cast<ExpiryChip*>(chip_)->set(profile::expiryText(userData_), profile::expiryIsUrgent(userData_, now_()));
    // After the chip has its new text, as the chip's width decides whether the expiry still fits
    // beside the address.
    fitRows();
    const profile::Traffic t = profile::trafficOf(userData_);
    traffic_->setText(profile::formatBytes(t.used) + QStringLiteral(" / ") + profile::formatBytes(t.total));
    static_cast<UsageBar*>(bar_)->set(t);
    const auto at = ports_.usage.updatedAt();
    // Without a known time the line is hidden and keeps its old text, which is why updatedText()
    // checks for hidden first.
    updated_->setVisible(at.has_value());
    if (at) updated_->setText(QStringLiteral("套餐流量更新于 ") + formatDate(*at, DatePattern::monthDayTime));
    // Days as a whole number in range, or no line at all.
    const auto days = userData_ ? profile::resetDayOf(*userData_) : std::nullopt;
    resetLine_->setVisible(days.has_value());
    if (days) resetText_->setText(QStringLiteral("已用流量将在") + QString::number(*days) + QStringLiteral("日后重置"));
    const bool unreadable = profile::hasUnreadableFigures(userData_);
    if (unreadable) {
        // There may be no localizations above this widget; the English sentence stands in then.
        const AppLocalizations* texts = AppLocalizations::maybeOf(this);
        unreadableNote_->setText(texts ? texts->accountFiguresUnreadable()
                                       : QStringLiteral("Some account figures could not be read"));
    }
    unreadable_->setVisible(unreadable);
}

// Collects the inputs from config, the last load and the package info. It may be called often,
// since the menu ignores inputs equal to those it has.
void ProfileView::updateMenu() {
    AccountMenuInputs inputs;
    // An empty address is passed on as none, so inputs that mean the same also compare equal.
    if (const auto url = AppConfigService::customerServiceUrl(); url && !url->empty())
        inputs.customerServiceUrl = QString::fromStdString(*url);
    if (const auto config = AppConfigService::config()) inputs.website = QString::fromStdString(config->website);
    inputs.groupLink = groupLink_;
    // The package info may not be set yet, so it is asked for first and a default one is used
    // until then.
    const PackageInfo info = globalState().packageInfo.isSet() ? globalState().packageInfo.get() : PackageInfo{};
    inputs.version = QString::fromStdString(info.version);
    menu_->setInputs(inputs);
}

// The static casts here and in updateCards are unchecked: they rely on the constructor having put
// exactly these widget types into the members.
QString ProfileView::emailText() const { return static_cast<ServiceElidedText*>(email_)->text(); }
QString ProfileView::planText() const { return plan_->text(); }
QString ProfileView::expiryChipText() const { return static_cast<ExpiryChip*>(chip_)->text(); }
bool ProfileView::expiryChipUrgent() const { return static_cast<ExpiryChip*>(chip_)->urgent(); }
QString ProfileView::trafficText() const { return traffic_->text(); }
// isHidden() tells whether the line itself was hidden. isVisible() would also be false while the
// page or the content view is off screen, and would lose the text.
QString ProfileView::updatedText() const { return updated_->isHidden() ? QString() : updated_->text(); }
QString ProfileView::resetText() const { return resetLine_->isHidden() ? QString() : resetText_->text(); }
QString ProfileView::unreadableText() const { return unreadable_->isHidden() ? QString() : unreadableNote_->text(); }
profile::Traffic ProfileView::traffic() const { return profile::trafficOf(userData_); }

// ---- the menu's entries

void ProfileView::runEntry(AccountEntry entry) {
    // There is no default branch, so a compiler can warn when an entry is added to the enum and
    // not handled here.
    switch (entry) {
        case AccountEntry::orders: openServicePage(this, ServicePage::orders, ports_); break;
        case AccountEntry::traffic: openServicePage(this, ServicePage::traffic, ports_); break;
        case AccountEntry::tickets: openServicePage(this, ServicePage::tickets, ports_); break;
        case AccountEntry::wallet: openServicePage(this, ServicePage::wallet, ports_); break;
        case AccountEntry::invite: openServicePage(this, ServicePage::invite, ports_); break;
        case AccountEntry::giftCard: openServicePage(this, ServicePage::giftCard, ports_); break;
        case AccountEntry::tools: openServicePage(this, ServicePage::tools, ports_); break;
        case AccountEntry::customerService:
            // Read afresh at the tap, so it can be newer than what the menu was built with; the
            // website below comes from the menu's own inputs.
            openUrl(QString::fromStdString(AppConfigService::customerServiceUrl().value_or("")));
            break;
        case AccountEntry::website: openUrl(menu_->inputs().website); break;
        case AccountEntry::group: openUrl(groupLink_.value_or(QString())); break;
        case AccountEntry::overwrite: openCustomOverwrite(); break;
        case AccountEntry::checkUpdate: checkUpdate(); break;
    }
}

void ProfileView::openUrl(const QString& url) {
    const OpenOutcome outcome = openExternalLink(ports_.launcher, url);
    if (outcome == OpenOutcome::opened) return;
    // A refused link gets a plain message and no offer to copy it, unlike one that no browser
    // opened.
    if (outcome == OpenOutcome::refused) {
        snackBars_->showMessage(cannotOpenLinkText(url));
        return;
    }
    // No browser took it: the bar stays until the user has the address.
    QPointer<SnackBarHost> bars = snackBars_;
    Clipboard& clipboard = ports_.clipboard;
    snackBars_->showPersistent(cannotOpenLinkText(url), QString::fromUtf8(kCopyLink), [bars, &clipboard, url] {
        clipboard.setText(url);
        if (bars) bars->showMessage(QString::fromUtf8(kLinkCopied));
    });
}

void ProfileView::openCustomOverwrite() {
    // Read at the tap, as the current profile may have changed. Without one the user gets a notice
    // and no page opens, because the page is opened for that id.
    const std::optional<std::int64_t> id = ports_.container.read(currentProfileIdProvider);
    if (!id) {
        globalState().showNotifier(profile::kNeedProfile);
        return;
    }
    openServicePage(this, ServicePage::overwrite, ports_, id);
}

void ProfileView::checkUpdate() {
    const AppLocalizations* texts = AppLocalizations::maybeOf(this);
    const QString title = texts ? texts->checkUpdate() : QStringLiteral("Check for updates");
    const PackageInfo info = globalState().packageInfo.isSet() ? globalState().packageInfo.get() : PackageInfo{};
    (void)ports_.controller.checkForUpdate(info.version, true, title.toStdString());
}

// ---- logout

void ProfileView::handleLogout() {
    ConfirmOptions options;
    options.title = QStringLiteral("确认退出");
    options.message = QStringLiteral("退出登录将清空所有配置和订阅数据，确定要退出吗？");
    options.confirmText = QStringLiteral("确定退出");
    options.cancelText = QStringLiteral("取消");
    options.destructive = true;
    // Only while the page is there.
    whenFinished(showConfirm(this, options), this, [this](QFuture<std::optional<bool>> answer) {
        // A cancelled future finishes without a result, and reading it would be wrong; the count
        // is checked first. A dialog closed without an answer counts as no.
        if (answer.resultCount() > 0 && answer.result().value_or(false)) logoutConfirmed();
    });
}

// Replaces the standard chain in logoutConfirmed; an empty function brings the standard one back.
void ProfileView::setLogoutSteps(std::function<QFuture<void>()> steps) { logoutSteps_ = std::move(steps); }

void ProfileView::logoutConfirmed() {
    // The progress closes by its own handle however the chain ends, also
    // when the page has gone meanwhile.
    auto busy = std::make_shared<ProgressGuard>(showProgress(this, QString::fromUtf8(profile::kLoggingOut)));
    QFuture<void> steps;
    try {
        steps = logoutSteps_ ? logoutSteps_() : standardLogoutSteps(ports_);
    } catch (...) {
        // Steps that throw before returning a future end up in the continuation below too, so the
        // progress is closed for them as well.
        steps = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    // The continuation runs in the application's context and not the page's, so it is called even
    // when the page has been deleted. It therefore holds the page weakly and takes the scheduler
    // by reference beforehand.
    QPointer<ProfileView> self(this);
    Scheduler& scheduler = ports_.scheduler;
    (void)steps.then(QCoreApplication::instance(), [busy, self, &scheduler](QFuture<void> done) {
        std::optional<std::string> failure;
        try {
            // The continuation takes the future itself, so it also runs after a failure; waiting
            // on the finished future rethrows what went wrong.
            done.waitForFinished();
        } catch (...) {
            failure = ErrorSink::describe(std::current_exception());
        }
        // Before the check for the page, so the progress does not stay open when the page is gone.
        busy->handle().close();
        if (!self) return;
        if (failure) {
            // After a failure the user stays on this page with the reason shown and can try again;
            // the sign-in switch below is not scheduled.
            self->snackBars_->showFailure(QString::fromUtf8(profile::kLogoutFailed) + QString::fromStdString(*failure));
            return;
        }
        scheduler.schedule(ProfileS::signInDelay, [self] {
            // Checked a second time, since the page can be deleted during the delay.
            if (!self) return;
            if (AccelSplashPage* splash = AccelSplashPage::of(self)) splash->logout();
        });
    });
}

QFuture<void> ProfileView::standardLogoutSteps(ServiceViewPorts& ports) {
    // The chain captures this pointer and not the page, so it can run on after the page is
    // deleted; the usage object has to live until the end.
    SubscribeUsage* usage = &ports.usage;
    // The steps run strictly in turn, and unwrap() makes the last one wait for the inner logout
    // future. A failure skips the remaining steps and travels to the end, so usage is cleared only
    // after both logouts succeeded.
    return ports.controller.handleFullLogout()
        .then(QCoreApplication::instance(), [] { return AuthService::logout(); })
        .unwrap()
        .then(QCoreApplication::instance(), [usage] { usage->clear(); });
}

void ProfileView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRows();
}

// Chooses between beside and stacked for the two action buttons and for the expiry block. Called
// on a resize and after new texts, since either can change what fits.
void ProfileView::fitRows() {
    // Counted with the scroll bar's room, whether it shows or not.
    const int page = width() - scroll_->verticalScrollBar()->sizeHint().width();
    const int side = ProfileS::margin - ServiceCardStyle::shadowMargin;
    // What a row inside `card` has at this page width.
    const auto room = [&](const QWidget* card) {
        const QMargins frame = card->contentsMargins();
        const QMargins inside = card->layout()->contentsMargins();
        // Both sides of the page and the card's own margins come off. A page of 400 with a side of
        // 8 and inner margins of 24 leaves 400 - 16 - 48 = 336 when the frame is 0.
        return page - 2 * side - frame.left() - frame.right() - inside.left() - inside.right();
    };
    const auto wants = [](const QWidget* w) { return std::max(w->sizeHint().width(), w->minimumSizeHint().width()); };
    const int buttons = wants(renew_) + ProfileS::actionGap + wants(reset_);
    // actions_ is a nested layout, so parentWidget() gives the traffic card it ends up in. Buttons
    // wanting 150 and 160 with a gap of 12 need 322: they stack at 321 and stay side by side at
    // 322.
    actions_->setDirection(room(actions_->parentWidget()) < buttons ? QBoxLayout::TopToBottom
                                                                    : QBoxLayout::LeftToRight);
    // whoRoom is the width kept free for the address and plan; the two gaps lie on either side of
    // that middle column.
    const int beside = ProfileS::avatarSize + ProfileS::whoRoom + wants(expiry_) + 2 * ProfileS::userRowGap;
    const bool under = room(userGrid_->parentWidget()) < beside;
    int row = 0, column = 0, rows = 0, columns = 0;
    // The grid itself tells where the block stands, so no separate flag can disagree with it: row
    // 0, column 2 is beside, row 1, column 1 is under the address.
    userGrid_->getItemPosition(userGrid_->indexOf(expiry_), &row, &column, &rows, &columns);
    // Already in the right place: leaving here avoids a new layout pass at each step of a resize.
    if ((row == 1) == under) return;
    // The block leaves its old cell before it gets the new one, so the grid holds a single item
    // for it.
    userGrid_->removeWidget(expiry_);
    if (under) userGrid_->addWidget(expiry_, 1, 1);
    else userGrid_->addWidget(expiry_, 0, 2);
}

void ProfileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The one place where the page background is filled, as the scroll area and its content are
    // left unfilled.
    painter.fillRect(rect(), AppColors::pageBg());
}

}  // namespace tessarin
