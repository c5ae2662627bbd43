/*
 * Lays out a page with an error and a stack trace, and runs a queue of timed snack bars over it.
 * The constructor masks both texts once, and the labels and the copied text all read those masked
 * members. Each copy raises a counter, and a chain of scheduled callbacks shows the bar once for
 * each count. The button and the bar lie outside the page's layout, so one function places them on
 * a resize and whenever the bar shows or hides.
 */
#include "pages/init_error_screen.h"

#include "common/colors.h"
#include "common/log_masks.h"
#include "platform/clipboard.h"
#include "widgets/fab.h"
#include "widgets/glyph.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

constexpr auto kSnackDuration = 2000ms;
constexpr int kErrorBarHeight = 56;
constexpr int kInset = 16;
constexpr int kErrorFabMargin = 16;
constexpr int kTrailingSpace = 80;
const QColor kGrey900(0xFF212121);
const QColor kGrey200(0xFFEEEEEE);
const QColor kGrey500(0xFF9E9E9E);

// A rounded box with a fill and a 1-unit border around its content.
class DetailBox final : public QWidget {
public:
    DetailBox(QWidget* content, QColor fill, QColor border, QWidget* parent = nullptr)
        : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(SpacingTokens::m, SpacingTokens::m, SpacingTokens::m, SpacingTokens::m);
        // The layout reparents the content to this box, so the box deletes it whatever parent it
        // was made with.
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A 1-unit pen is centred on its path, so half of it falls outside. Pulling the rectangle
        // in by 0.5 keeps the whole border within the widget: in a box 100 wide the path runs from
        // 0.5 to 99.5 and the stroke from 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShapeTokens::small, ShapeTokens::small);
        painter.fillPath(path, fill_);
        painter.setPen(QPen(border_, 1));
        painter.drawPath(path);
    }

private:
    QColor fill_, border_;
};

class Surface final : public QWidget {
public:
    Surface(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(std::move(color)) {}

protected:
    // Fills the whole rectangle itself, so the colour does not depend on the palette.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color_);
    }

private:
    QColor color_;
};

// The snack bar: inverse surface, rounded, one line of text.
class SnackBar final : public QWidget {
public:
    SnackBar(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        // Clicks pass through to what lies below, so the bar does not block scrolling or text
        // selection while it shows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {344, 48}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& theme = Theme::standardLight();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ShapeTokens::extraSmall, ShapeTokens::extraSmall);
        painter.fillPath(path, theme.colors.inverseSurface);
        painter.setPen(theme.colors.onInverseSurface);
        painter.setFont(theme.text.bodyMedium.font());
        painter.drawText(rect().adjusted(kInset, 0, -kInset, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

QLabel* label(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font());
    // The palette is changed on a copy, so it has to be set back on the label to take effect.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(true);
    return l;
}

QLabel* selectable(const QString& text, QFont font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    // QLabel guesses the format by default and would render an error that looks like HTML as rich
    // text. Plain text shows it character for character.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

}  // namespace

QString maskedForDisplay(const QString& text) {
    // The masks work on std::string, so the text goes to UTF-8 and back.
    return QString::fromStdString(masks::sanitizeText(text.toStdString()));
}

// The masks run in the member initialisers, before any label exists, so the widgets are only ever
// given masked text. A null clipboard or scheduler selects the shared one. The page owns neither,
// so one passed in must outlive its use here.
InitErrorScreen::InitErrorScreen(const QString& error, const QString& stackTrace, QWidget* parent,
                                 Clipboard* clipboard, Scheduler* scheduler)
    : QWidget(parent), error_(maskedForDisplay(error)), stackTrace_(maskedForDisplay(stackTrace)),
      clipboard_(clipboard ? clipboard : &systemClipboard()), scheduler_(scheduler ? scheduler : &uiScheduler()) {
    const auto& theme = Theme::standardLight();
    const auto& scheme = theme.colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new Surface(scheme.error, this);
    bar->setFixedHeight(kErrorBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kInset, 0, kInset, 0);
    barRow->addWidget(label(QStringLiteral("Init Failed"), theme.text.titleLarge, scheme.onError, bar));
    column->addWidget(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets the word-wrapped labels break their
    // lines anew on a resize.
    scroll_->setWidgetResizable(true);
    auto* content = new Surface(scheme.surface);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(kInset, kInset, kInset, kInset);
    body->setSpacing(0);
    // Spare height on a tall window collects below the last row instead of spreading between the
    // rows.
    body->setAlignment(Qt::AlignTop);

    auto* headline = new QWidget(content);
    auto* headlineRow = new QHBoxLayout(headline);
    headlineRow->setContentsMargins(0, 0, 0, 0);
    headlineRow->setSpacing(SpacingTokens::m);
    headlineRow->addWidget(new GlyphView(IconNames::reportProblem, 32, scheme.error, headline), 0, Qt::AlignTop);
    TextStyle strong = TextStyle::scale(16, 24, 700, 0);
    headlineRow->addWidget(
        label(QStringLiteral("The application encountered a critical error during startup and cannot continue."),
              strong, scheme.onSurface, headline),
        1);
    body->addWidget(headline);
    body->addSpacing(SpacingTokens::xl);

    const TextStyle section = TextStyle::scale(15, 20, 700, 0);
    body->addWidget(label(QStringLiteral("Error Details:"), section, scheme.onSurface, content));
    body->addSpacing(SpacingTokens::s);
    // A scheme may leave the container colours unset, which shows as an invalid QColor. The plain
    // error colours then take their place, each checked on its own.
    const QColor container = scheme.errorContainer.isValid() ? scheme.errorContainer : scheme.error;
    const QColor onContainer = scheme.onErrorContainer.isValid() ? scheme.onErrorContainer : scheme.onError;
    QFont errorFont = theme.text.bodyMedium.font();
    errorFont.setWeight(QFont::DemiBold);
    auto* errorText = selectable(error_, errorFont, onContainer, content);
    errorText->setObjectName(QStringLiteral("errorText"));
    body->addWidget(new DetailBox(errorText, ColorExtension::opacity50(container),
                                  ColorExtension::opacity50(scheme.error), content));
    body->addSpacing(SpacingTokens::xl);

    body->addWidget(label(QStringLiteral("Stack Trace:"), section, scheme.onSurface, content));
    body->addSpacing(SpacingTokens::s);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    auto* traceText = selectable(stackTrace_, mono, scheme.onSurface, content);
    traceText->setObjectName(QStringLiteral("stackText"));
    body->addWidget(new DetailBox(traceText, theme.isDark() ? kGrey900 : kGrey200,
                                  ColorExtension::opacity50(kGrey500), content));
    // Room at the end so the button never covers the last lines.
    body->addSpacing(kTrailingSpace);
    // Qt needs the content's layout in place before this call. From here on the scroll area owns
    // the content, which was made without a parent.
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    // A child of the page but not of the column, so it floats over the scroll area where
    // placeOverlays puts it.
    copy_ = new CommonFloatingActionButton(IconNames::contentCopy, QStringLiteral("Copy Details"), this);
    copy_->setColors({scheme.error, scheme.onError});
    connect(copy_, &QAbstractButton::clicked, this, &InitErrorScreen::copyDetails);
    snack_ = new SnackBar(QStringLiteral("Error details copied to clipboard"), this);
    snack_->hide();
}

QString InitErrorScreen::detailsText() const {
    return QStringLiteral("=== ERROR ===\n") + error_ + QStringLiteral("\n\n=== STACK TRACE ===\n") + stackTrace_;
}

bool InitErrorScreen::isSnackBarShown() const {
    // Tests the bar's own hidden flag. isVisible would also be false while the page itself is off
    // screen, and a second copy would then start a second chain of timers.
    return !snack_->isHidden();
}

// The clipboard is written on every call; only the snack bar waits its turn. Three quick copies
// show one bar at once and leave 2 queued for the running chain.
void InitErrorScreen::copyDetails() {
    clipboard_->setText(detailsText());
    ++queued_;
    if (!isSnackBarShown()) showNextSnackBar();
}

// Takes one count, shows the bar and schedules its end; the callback hides it and calls this again
// until the count is 0. Three quick copies thus give three bars of 2 seconds, one after the other.
// Call it only while the bar is hidden, or two timers would run over the same bar.
void InitErrorScreen::showNextSnackBar() {
    if (queued_ == 0) return;
    --queued_;
    snack_->show();
    snack_->raise();
    placeOverlays();
    // The scheduler can outlive the page, so the callback holds a guarded pointer and tests it
    // before it touches a member.
    QPointer<InitErrorScreen> self(this);
    scheduler_->schedule(kSnackDuration, [self] {
        if (!self) return;
        self->snack_->hide();
        self->placeOverlays();
        self->showNextSnackBar();
    });
}

void InitErrorScreen::placeOverlays() {
    const QSize fab = copy_->sizeHint();
    copy_->setGeometry(QRect(QPoint(width() - kErrorFabMargin - fab.width(), height() - kErrorFabMargin - fab.height()), fab));
    copy_->raise();
    // The bar keeps its preferred 344 units where they fit and shrinks on a narrow page. At 400
    // wide it is min(344, 368) = 344 and starts at x = 28; at 300 wide it is min(344, 268) = 268
    // and starts at 16.
    const QSize snack(std::min(snack_->sizeHint().width(), width() - 2 * kInset), snack_->sizeHint().height());
    snack_->setGeometry(QRect(QPoint((width() - snack.width()) / 2, height() - kInset - snack.height()), snack));
    // The button moves up over the snack bar while it shows.
    if (isSnackBarShown()) copy_->move(copy_->x(), snack_->y() - SpacingTokens::s - fab.height());
}

void InitErrorScreen::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

}  // namespace tessarin
