/*
 * Shows a dialog that waits for a captcha token from the browser. showRecaptchaDialog() pushes it
 * on the root navigator and then calls start(), which runs a CaptchaServer and opens its page; a
 * token or the cancel button leads to closeWith(), whose popped value becomes the RecaptchaResult.
 * A failure replaces the waiting text with an error and leaves the dialog open. The server must
 * not outlive the route, so closeWith(), a watcher on the route stack and the destructor each call
 * shutDown().
 */
#include "accel/views/auth/recaptcha_dialog.h"

#include "accel/captcha/captcha_server.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "common/deployment.h"
#include "platform/url_launcher.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

namespace tessarin {

namespace {
constexpr int kPadding = 24;
constexpr int kTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kWidth = 320;
constexpr int kSpinner = 32;
constexpr int kSpinnerGap = 16;

QFont titleFont() { return authFont(22, 500); }
QFont bodyFont() { return authFont(14); }
}  // namespace

RecaptchaDialog::RecaptchaDialog(std::string siteKey, RecaptchaDialogOptions options, QWidget* parent)
    : QWidget(parent),
      siteKey_(std::move(siteKey)),
      options_(std::move(options)),
      spinner_(new AuthSpinner(kSpinner, 3, [] { return AppColors::textPrimary(); }, this)),
      cancel_(new TextButton(QStringLiteral("取消"), this)) {
    setObjectName(QStringLiteral("recaptchaDialog"));
    connect(cancel_, &TextButton::clicked, this, [this] { closeWith({}); });
}

RecaptchaDialog::~RecaptchaDialog() {
    shutDown();
}

// Runs once: server_ stays set even after a failure, so a second call does nothing. The server is
// a child of the dialog.
void RecaptchaDialog::start() {
    if (server_) return;
    server_ = new CaptchaServer(siteKey_, options_.scriptHost.value_or(deployment().captchaScriptHost), this);
    connect(server_, &CaptchaServer::tokenReceived, this, [this](const QString& token) {
        // Empty tokens are dropped here because closeWith() would take one as a cancel.
        if (!token.isEmpty()) closeWith(token);
    });
    if (!server_->start()) {
        fail(QString::fromUtf8(kStartFailed) + server_->errorString());
        return;
    }
    UrlLauncher& launcher = options_.launcher ? *options_.launcher : urlLauncher();
    // The launcher can report failure by returning false or by throwing; both end in fail(), which
    // does not close the server.
    bool opened = false;
    try {
        opened = launcher.open(QUrl(server_->pageUrl()));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(kStartFailed) + QString::fromUtf8(e.what()));
        return;
    }
    // The server keeps running: the user may still open the page another way.
    if (!opened) fail(QString::fromUtf8(kBrowserFailed));
}

void RecaptchaDialog::shutDown() {
    if (server_) server_->close();
}

// error_ is set first because contentHeight() and paintEvent() choose their layout by it.
// resizeEvent() ignores its argument and is called directly, so the children are placed again even
// if the size stays the same.
void RecaptchaDialog::fail(const QString& text) {
    error_ = text;
    waiting_ = false;
    spinner_->hide();
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

// Pops only while this dialog is the top route, since pop() would otherwise close another page; a
// click or token that comes too late is ignored the same way. An empty token pops no value, which
// showRecaptchaDialog() turns into a cancel.
void RecaptchaDialog::closeWith(const QString& token) {
    auto* navigator = Navigator::of(this);
    if (!navigator || !navigator->topRoute() || navigator->topRoute()->page() != this) return;
    shutDown();
    navigator->pop(token.isEmpty() ? std::optional<QVariant>() : std::optional<QVariant>(QVariant(token)));
}

// Measures the text wrapped to 320 - 2 * 24 = 272 pixels; the 10000 merely leaves room for its
// height. While waiting, the spinner and its gap add 32 + 16 = 48.
int RecaptchaDialog::contentHeight() const {
    const QFontMetrics metrics(bodyFont());
    const QRect box(0, 0, kWidth - 2 * kPadding, 10000);
    if (!error_.isEmpty()) return metrics.boundingRect(box, Qt::TextWordWrap, error_).height();
    return kSpinner + kSpinnerGap +
           metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, QString::fromUtf8(kWaitingText)).height();
}

QSize RecaptchaDialog::sizeHint() const {
    const int title = QFontMetrics(titleFont()).height();
    return {kWidth, kPadding + title + kTitleGap + contentHeight() + kActionsGap + TextButtonStyle::height + kPadding};
}

void RecaptchaDialog::resizeEvent(QResizeEvent*) {
    const int title = QFontMetrics(titleFont()).height();
    spinner_->move((width() - kSpinner) / 2, kPadding + title + kTitleGap);
    const QSize button = cancel_->sizeHint();
    cancel_->setGeometry(width() - kPadding - button.width(), height() - kPadding - button.height(), button.width(),
                         button.height());
}

void RecaptchaDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::surface());
    painter.drawRoundedRect(QRectF(rect()), ShapeTokens::extraLarge, ShapeTokens::extraLarge);
    const int title = QFontMetrics(titleFont()).height();
    painter.setPen(AppColors::textPrimary());
    painter.setFont(titleFont());
    painter.drawText(QRect(kPadding, kPadding, width() - 2 * kPadding, title), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(kTitle));
    painter.setFont(bodyFont());
    const int top = kPadding + title + kTitleGap;
    if (!error_.isEmpty()) {
        painter.setPen(QColor::fromRgba(AppColors::kErrorRed));
        painter.drawText(QRect(kPadding, top, width() - 2 * kPadding, contentHeight()),
                         Qt::AlignLeft | Qt::TextWordWrap, error_);
        return;
    }
    painter.setPen(AppColors::textSecondary());
    // contentHeight() counts the 48 pixels of spinner and gap, so they are taken off again to
    // leave the height of the text alone.
    painter.drawText(QRect(kPadding, top + kSpinner + kSpinnerGap, width() - 2 * kPadding,
                           contentHeight() - kSpinner - kSpinnerGap),
                     Qt::AlignHCenter | Qt::TextWordWrap, QString::fromUtf8(kWaitingText));
}

QFuture<RecaptchaResult> showRecaptchaDialog(QWidget* over, const std::string& siteKey,
                                             RecaptchaDialogOptions options) {
    auto* root = Navigator::rootOf(over);
    if (!root) return QtFuture::makeReadyFuture(RecaptchaResult::cancelled());
    auto* dialog = new RecaptchaDialog(siteKey, std::move(options));
    auto route = std::make_unique<DialogRoute>(dialog, true);
    route->barrierDismissible = false;
    // Kept for the comparison in the watcher below, which never dereferences it: the route moves
    // into the navigator and may be destroyed by then.
    Route* routePtr = route.get();
    QPointer<RecaptchaDialog> guard(dialog);
    // However the route leaves the stack, the server goes with it at once.
    QObject::connect(root, &Navigator::routesChanged, dialog, [guard, root, routePtr] {
        if (!guard) return;
        for (int i = 0; i < root->routeCount(); ++i) {
            if (root->routeAt(i) == routePtr) return;
        }
        guard->shutDown();
    });
    QFuture<std::optional<QString>> closed = root->push<QString>(std::move(route));
    // Started after the push because closeWith() needs the dialog to be the top route.
    dialog->start();
    // With the application object as context, the continuation runs in that object's thread.
    return closed.then(QCoreApplication::instance(), [](const std::optional<QString>& token) {
        if (token && !token->isEmpty()) return RecaptchaResult::fromToken(token->toStdString());
        return RecaptchaResult::cancelled();
    });
}

}  // namespace tessarin
