/*
 * Shows the screen that the SplashFlow's state calls for: loading, error, forced update, the
 * signed-in home or the sign-in page. Every change of the flow runs render(), which builds missing
 * screens, fills in their texts and switches the stack. Input goes the other way: reload and a
 * successful sign-in call the flow, whose next change brings the new screen. The home and the
 * sign-in page are dropped once the other takes over, while the loading, error and update screens
 * are kept.
 */
#include "accel/views/auth/accel_splash_page.h"

#include "accel/views/auth/login_page.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/text_style.h"
#include "platform/url_launcher.h"
#include "widgets/theme_follow.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace tessarin {
namespace {

// The colour comes as a function so that it can be read again when the theme changes; a fixed
// QColor would keep the old brightness.
QLabel* textLine(const QString& text, int size, int weight, std::function<QColor()> color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(authFont(size, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    followTheme(label, [label, color = std::move(color)] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color());
        label->setPalette(palette);
    });
    return label;
}

void gap(QVBoxLayout* column, int height) {
    column->addSpacing(height);
}

// Measuring "A" and a Han character, which Roboto lacks, in the default
// families opens Roboto and the CJK fallback in this thread's font cache.
void openDefaultFaces() {
    for (const int weight : {400, 700}) {
        TextStyle style;
        style.weight = weight;
        (void)QFontMetrics(style.font()).horizontalAdvance(QStringLiteral("A\u4E2D"));
    }
}

// Every screen after the loading one draws Chinese text in regular and bold,
// and the first frame waits for the loads: their faces open meanwhile. Two
// queued hops, so the loads the flow starts right after this are under way
// first.
void openFacesWhileLoading() {
    static bool opened = false;
    // Sets the flag and reads its old value in one step, so the faces are opened once per process
    // however many loading texts follow.
    if (std::exchange(opened, true)) return;
    QObject* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app, [app] { QMetaObject::invokeMethod(app, &openDefaultFaces, Qt::QueuedConnection); }, Qt::QueuedConnection);
}

}  // namespace

// Makes a flow of its own from the ports and hands it to the constructor below, which does the
// work.
AccelSplashPage::AccelSplashPage(SplashPorts ports, ChildBuilder child, UrlLauncher& launcher, Exporter exportLog,
                                 AuthEnvironment env, QWidget* parent)
    : AccelSplashPage(std::make_shared<SplashFlow>(std::move(ports)), std::move(child), launcher, std::move(exportLog),
                      std::move(env), parent) {}

// Takes a flow that others may share and may have started already; the page then just shows the
// state it is in.
AccelSplashPage::AccelSplashPage(std::shared_ptr<SplashFlow> flow, ChildBuilder child, UrlLauncher& launcher,
                                 Exporter exportLog, AuthEnvironment env, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), buildChild_(std::move(child)), launcher_(launcher),
      exporter_(std::move(exportLog)), env_(std::move(env)) {
    setObjectName(QStringLiteral("AccelSplashPage"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The error and update screens are seldom seen: each is built the first
    // time it shows, so the first frame builds and lays out only its own.
    loading_ = buildLoading();
    stack_->addWidget(loading_);
    // Connected before start(), so no change made while starting is missed. The render() between
    // them gives the stack a screen before the flow does anything.
    connect(flow_.get(), &SplashFlow::changed, this, &AccelSplashPage::render);
    render();
    if (!flow_->started()) flow_->start();
}

// Looks from the place itself upwards, so the page finds itself; a null place, or one outside a
// splash page, gives null.
AccelSplashPage* AccelSplashPage::of(QWidget* place) {
    for (QWidget* w = place; w; w = w->parentWidget())
        if (auto* page = qobject_cast<AccelSplashPage*>(w)) return page;
    return nullptr;
}

QWidget* AccelSplashPage::current() const {
    return stack_->currentWidget();
}

// Also sets loadingText_, which render() writes to without a check, so this must run before the
// first render().
QWidget* AccelSplashPage::buildLoading() {
    auto* frame = new AuthFrame(this);
    auto* column = frame->column();
    column->addStretch(1);
    column->addWidget(new AuthTopIcon(QStringLiteral("rocket_launch"), frame), 0, Qt::AlignHCenter);
    gap(column, 24);
    column->addWidget(new AuthSpinner(20, 2, [] { return AppColors::textSecondary(); }, frame), 0,
                      Qt::AlignHCenter);
    gap(column, 16);
    loadingText_ = textLine(QString(), 14, 400, [] { return AppColors::textSecondary(); }, frame);
    column->addWidget(loadingText_);
    column->addStretch(1);
    return frame;
}

// Sets errorText_, reload_ and export_, which stay null until the first error; code that uses them
// must run after this.
QWidget* AccelSplashPage::buildError() {
    auto* frame = new AuthFrame(this);
    auto* column = frame->column();
    column->addStretch(1);
    column->addWidget(new AuthTopIcon(AuthIcons::error, frame), 0, Qt::AlignHCenter);
    gap(column, 24);
    column->addWidget(textLine(QStringLiteral("加载失败"), 24, 700, [] { return AppColors::textPrimary(); }, frame));
    gap(column, 12);
    errorText_ = textLine(QString(), 14, 400, [] { return AppColors::textSecondary(); }, frame);
    column->addWidget(errorText_);
    gap(column, 32);
    reload_ = new AuthPrimaryButton(QStringLiteral("重新加载"), frame);
    reload_->setIconName(QStringLiteral("refresh"), 16);
    column->addWidget(reload_);
    gap(column, 12);
    export_ = new AuthSecondaryButton(QStringLiteral("导出诊断日志"), false, frame);
    export_->setIconName(QStringLiteral("file_upload"), 16);
    column->addWidget(export_);
    column->addStretch(1);
    connect(reload_, &AuthPrimaryButton::activated, this, [this] { flow_->reload(); });
    connect(export_, &QAbstractButton::clicked, this, &AccelSplashPage::exportLog);
    return frame;
}

QWidget* AccelSplashPage::buildUpdate() {
    auto* frame = new AuthFrame(this);
    auto* column = frame->column();
    column->addStretch(1);
    column->addWidget(new AuthTopIcon(QStringLiteral("system_update"), frame), 0, Qt::AlignHCenter);
    gap(column, 24);
    column->addWidget(textLine(QStringLiteral("发现新版本"), 24, 700, [] { return AppColors::textPrimary(); }, frame));
    gap(column, 12);
    column->addWidget(textLine(QStringLiteral("当前版本过低，请更新后继续使用"), 14, 400,
                               [] { return AppColors::textSecondary(); }, frame));
    gap(column, 20);
    versionText_ = textLine(QString(), 14, 600, [] { return AppColors::textPrimary(); }, frame);
    versionText_->setContentsMargins(16, 12, 16, 12);
    // The border colour is written into the style sheet as text, such as #ff303640, so the sheet
    // has to be made again on each theme change.
    followTheme(versionText_, [label = versionText_] {
        label->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 12px; }")
                                 .arg(AppColors::border().name(QColor::HexArgb)));
    });
    column->addWidget(versionText_);
    gap(column, 12);
    notesText_ = textLine(QString(), 13, 400, [] { return AppColors::textSecondary(); }, frame);
    notesText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(notesText_);
    gap(column, 32);
    update_ = new AuthPrimaryButton(QStringLiteral("立即更新"), frame);
    update_->setIconName(AuthIcons::forward, 16);
    column->addWidget(update_);
    column->addStretch(1);
    connect(update_, &AuthPrimaryButton::activated, this, &AccelSplashPage::openDownload);
    return frame;
}

// Safe to run repeatedly: screens that exist are reused and only their texts are set again. A
// screen must be built before its text is set, since building it creates the label.
void AccelSplashPage::render() {
    const SplashState& s = flow_->state();
    QWidget* target = nullptr;
    switch (flow_->screen()) {
    case SplashScreen::loading:
        loadingText_->setText(QString::fromStdString(s.loadingText));
        if (!s.loadingText.empty()) openFacesWhileLoading();
        target = loading_;
        break;
    case SplashScreen::error:
        if (!error_) stack_->addWidget(error_ = buildError());
        errorText_->setText(QString::fromStdString(s.errorMessage.value_or("未知错误")));
        target = error_;
        break;
    case SplashScreen::forcedUpdate:
        if (!update_Screen_) stack_->addWidget(update_Screen_ = buildUpdate());
        // Reads updateResult without a check, so the flow may report forcedUpdate only while a
        // result is set.
        versionText_->setText(QStringLiteral("最新版本: v") + QString::fromStdString(s.updateResult->latestVersion));
        notesText_->setText(QString::fromStdString(s.updateResult->notes));
        // Hidden when empty, so the label takes no room of its own between the version and the
        // button.
        notesText_->setVisible(!s.updateResult->notes.empty());
        target = update_Screen_;
        break;
    case SplashScreen::home:
        // Built on the first home state and kept through later ones, so a repeated change does not
        // reset what the user has open. With no builder, or one that gives null, target stays null
        // and the stack is not switched.
        if (!child_ && buildChild_) {
            child_ = buildChild_();
            if (child_) stack_->addWidget(child_);
        }
        target = child_;
        break;
    case SplashScreen::signIn:
        if (child_) {
            // The signed-in home goes with its usage rules; the next sign-in
            // builds it afresh. Deferred: the logout may come from inside it.
            stack_->removeWidget(child_);
            child_->hide();
            child_->deleteLater();
            child_ = nullptr;
        }
        if (!login_) {
            // The page owns the flow and the sign-in page only watches it: if the flow is gone, a
            // sign-in gets a ready future and no dangling call is made.
            QPointer<SplashFlow> flow(flow_.get());
            login_ = new LoginPage([flow] { return flow ? flow->onLoginSuccess() : QtFuture::makeReadyFuture(); },
                                   env_, this);
            stack_->addWidget(login_);
        }
        target = login_;
        break;
    }
    if (target) stack_->setCurrentWidget(target);
    // A fresh sign-in page after each logout: no typed password lingers. It is
    // let go at once, so a logout before its deferred deletion builds a new one.
    if (login_ && target != login_ && flow_->screen() == SplashScreen::home) {
        QWidget* spent = login_;
        login_ = nullptr;
        stack_->removeWidget(spent);
        spent->hide();
        // Deferred because the change to home may come from a call the sign-in page is still in.
        spent->deleteLater();
    }
}

// Does nothing without a result or when isOpenableDownloadUrl() turns the address down, so only
// addresses that pass it reach the launcher.
void AccelSplashPage::openDownload() {
    const auto& result = flow_->state().updateResult;
    if (!result || !isOpenableDownloadUrl(result->downloadUrl)) return;
    launcher_.open(QUrl(QString::fromStdString(result->downloadUrl)));
}

// Runs the exporter and tells the outcome by a notice at the export button. A result without a
// path gives no notice.
void AccelSplashPage::exportLog() {
    if (!exporter_) return;
    QPointer<AccelSplashPage> self(this);
    // The continuation runs in the application's thread and takes the future itself, so a failed
    // export reaches it too. The page may be gone by then, hence the guarded pointer checked on
    // both paths.
    exporter_().then(QCoreApplication::instance(), [self](QFuture<std::optional<QString>> done) {
        try {
            // result() throws again what the exporter threw, which leads to the failure notice
            // below.
            const std::optional<QString> path = done.result();
            if (!self || !path) return;
            self->env_.notice(self->export_, QStringLiteral("诊断日志已导出"));
        } catch (...) {
            if (!self) return;
            self->env_.notice(self->export_, QStringLiteral("导出诊断日志失败: ") +
                                        QString::fromStdString(ErrorSink::describe(std::current_exception())));
        }
    });
}

}  // namespace tessarin
