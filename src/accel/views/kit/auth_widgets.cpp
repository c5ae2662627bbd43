/*
 * Draws and measures the controls of a sign-in style form with QPainter. The size methods and the
 * paint methods share authFont, wrappedHeight and the same gaps, so the layout reserves the height
 * that painting then fills; a font or gap has to change on both sides together. The link and
 * primary buttons turn Qt's clicked into their own activated signal and hold it back while
 * inactive or busy. AuthSpinner sits inside the primary button and runs from its own show and hide
 * events, while showAuthNotice puts a short-lived child on the window itself.
 */
#include "accel/views/kit/auth_widgets.h"

#include "accel/views/kit/app_colors.h"
#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "common/text_style.h"
#include "widgets/icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tessarin {

namespace {

constexpr double kPillRadius = 32;
constexpr int kButtonHeight = 72;

QColor faded(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A soft shadow as a few widening, fading outlines of the shape.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, int spread) {
    // The pen stays off when this returns. AuthTopIcon and AuthPrimaryButton rely on that: they
    // set only a brush before filling their shape, and a pen left on would outline it.
    painter.setPen(Qt::NoPen);
    // Runs from the widest layer inwards. The layers overlap, so the shade builds up towards the
    // shape although each one is faint.
    for (int i = spread; i >= 1; --i) {
        const double grow = i;
        QColor layer = color;
        // With a spread of 8 the outermost layer gets (1 - 8/9) / 2, about 0.06 of the colour's
        // alpha, and the innermost (1 - 1/9) / 2, about 0.44.
        layer.setAlphaF(color.alphaF() * (1.0 - double(i) / (spread + 1)) / 2.0);
        painter.setBrush(layer);
        // Top and bottom both get the extra 2, which moves the shadow down without making it
        // taller. The radius grows with the layer to keep the corners parallel.
        painter.drawRoundedRect(rect.adjusted(-grow, -grow + 2, grow, grow + 2), radius + grow, radius + grow);
    }
}

}  // namespace

QFont authFont(int pixelSize, int weight, double letterSpacing) {
    TextStyle style;
    style.weight = weight;  // the style's font picks faces that match across scripts
    QFont font = style.font();
    font.setPixelSize(pixelSize);
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// ---- spinner

AuthSpinner::AuthSpinner(int size, double stroke, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), size_(size), stroke_(stroke), color_(std::move(color)) {
    setFixedSize(size, size);
    // Clicks on the arc go through to the widget below, so a button carrying the spinner still
    // gets them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The ticker's lambda holds a bare `this`, so it has to leave the clock before the spinner is
// gone.
AuthSpinner::~AuthSpinner() {
    stopTicking();
}

// Zero means no ticker, so a second call does nothing. If the clock was destroyed first, clock_ is
// null and only the number is dropped.
void AuthSpinner::stopTicking() {
    if (ticker_ != 0 && clock_) clock_->removeTicker(ticker_);
    ticker_ = 0;
}

void AuthSpinner::showEvent(QShowEvent*) {
    // A second show event without a hide between would add another ticker and lose the first one's
    // number, leaving it impossible to remove.
    if (ticker_ != 0) return;
    clock_ = &FrameClock::current();
    ticker_ = clock_->addTicker([this](qint64 time) {
        // The angle comes from the clock's time, not from counting frames, so dropped frames don't
        // slow the turn: a time of 5250 gives 0.25 of a turn.
        turn_ = double(time % 1000) / 1000.0;
        update();
    });
}

void AuthSpinner::hideEvent(QHideEvent*) {
    stopTicking();
}

void AuthSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half of it is taken off each side to keep the arc inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
    painter.setPen(QPen(color_(), stroke_, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // it turn clockwise: 0.25 of a turn gives -1440, which is -90 degrees.
    const int start = int(-turn_ * 360 * 16);
    painter.drawArc(box, start, 270 * 16);
}

// ---- top icon

AuthTopIcon::AuthTopIcon(QString icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tile ends at 68 and its shadow reaches 10 further, 8 of spread and 2 of shift, so it
    // ends at 78 within these 80.
    setFixedHeight(80);
}

void AuthTopIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile((width() - 64) / 2.0, 4, 64, 64);
    paintSoftShadow(painter, tile, 24, faded(AppColors::textPrimary(), AppColors::isDark() ? 0.30 : 0.18), 8);
    painter.setBrush(AppColors::textPrimary());
    painter.drawRoundedRect(tile, 24, 24);
    MaterialIcons::paint(painter, QRectF(tile.center() - QPointF(14, 14), QSizeF(28, 28)), icon_,
                         AppColors::onPrimaryAction());
}

// ---- header

namespace {
constexpr int kHeaderTop = 24, kHeaderGap = 8, kHeaderBottom = 32;

// The height the text takes when wrapped at this width. A width of zero or less, possible in a
// narrow layout once padding is taken off, counts as 1, and 10000 only leaves ample room
// downwards.
int wrappedHeight(const QFont& font, int width, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::TextWordWrap, text).height();
}
}  // namespace

AuthHeader::AuthHeader(QString title, QString subtitle, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), subtitle_(std::move(subtitle)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Must use the fonts and gaps of paintEvent, or the subtitle is cut off or the space below it is
// off. A title 36 high and a subtitle 15 high give 24 + 36 + 8 + 15 + 32 = 115.
int AuthHeader::heightForWidth(int width) const {
    return kHeaderTop + wrappedHeight(authFont(30, 700), width, title_) + kHeaderGap +
           wrappedHeight(authFont(12, 400, 1.2), width, subtitle_) + kHeaderBottom;
}

void AuthHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont titleFont = authFont(30, 700);
    const QFont subtitleFont = authFont(12, 400, 1.2);
    const int titleHeight = wrappedHeight(titleFont, width(), title_);
    painter.setFont(titleFont);
    painter.setPen(AppColors::textPrimary());
    painter.drawText(QRect(0, kHeaderTop, width(), titleHeight), Qt::AlignHCenter | Qt::TextWordWrap, title_);
    painter.setFont(subtitleFont);
    painter.setPen(AppColors::textSecondary());
    // The subtitle starts below the measured title, so a title that wraps to two lines pushes it
    // down.
    const int top = kHeaderTop + titleHeight + kHeaderGap;
    painter.drawText(QRect(0, top, width(), wrappedHeight(subtitleFont, width(), subtitle_)),
                     Qt::AlignHCenter | Qt::TextWordWrap, subtitle_);
}

// ---- input

AuthInput::AuthInput(const QString& hint, const QString& icon, QWidget* parent) : TextField(parent) {
    TextFieldShape shape;
    shape.radius = kPillRadius;
    shape.height = 56;
    shape.outlineWidth = 1;
    shape.focusedOutlineWidth = 1.5;
    shape.errorOutlineWidth = 1;
    shape.textPixelSize = 14;
    shape.iconSize = 24;
    shape.horizontalPadding = 20;
    setShape(shape);
    // The colours are handed over as a function, not as values, so they can be asked for again
    // after the palette changes.
    setColorSource([] {
        TextFieldColors c;
        c.fill = AppColors::surfaceLow();
        c.outline = AppColors::border();
        c.focusedOutline = AppColors::textPrimary();
        c.error = QColor::fromRgba(AppColors::kErrorRed);
        c.text = AppColors::textPrimary();
        c.hint = AppColors::textTertiary();
        c.icon = AppColors::textTertiary();
        return c;
    });
    setHint(hint);
    setLeadingIcon(icon);
}

void AuthInput::addEyeToggle() {
    setObscured(true);
    auto* eye = new AuthLinkButton(AuthLinkButton::Look::icon, AuthIcons::eye, 22, 400);
    // The button's default role would paint an active eye in the primary text colour; this keeps
    // it as quiet as the leading icon.
    eye->setColorRole([] { return AppColors::textTertiary(); });
    eye->setObjectName(QStringLiteral("eye"));
    connect(eye, &AuthLinkButton::activated, this, [this, eye] {
        // The state flips first, so the label below is chosen from the new state.
        setObscured(!isObscured());
        // An open eye while hidden, a crossed-out one while shown.
        eye->setLabel(isObscured() ? AuthIcons::eye : AuthIcons::eyeOff);
    });
    // The eye is built without a parent and handed to the field here. Its setLabel looks for a
    // TextField as parent and hands it over again after each change of icon.
    setTrailingWidget(eye);
}

// ---- link, icon and pill buttons

AuthLinkButton::AuthLinkButton(Look look, const QString& label, int pixelSize, int weight, QWidget* parent)
    : QAbstractButton(parent), look_(look), pixelSize_(pixelSize), weight_(weight) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // The icon look takes no focus, so a tap on the eye leaves the caret in the field. The other
    // looks are reached with Tab, but a click does not move the focus to them.
    setFocusPolicy(look == Look::icon ? Qt::NoFocus : Qt::TabFocus);
    // Reads active_ at paint time, so setActive needs only a repaint. setColorRole replaces this
    // function as a whole, and the colour then follows active_ only if the new function does.
    color_ = [this] { return active_ ? AppColors::textPrimary() : AppColors::textTertiary(); };
    // An inactive button is not disabled in Qt's sense and still emits clicked, so users should
    // connect to activated.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (active_) emit activated();
    });
}

void AuthLinkButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void AuthLinkButton::setLabel(const QString& label) {
    setText(label);
    updateGeometry();
    if (auto* field = qobject_cast<TextField*>(parentWidget())) {
        // The field places its trailing control by its size.
        field->setTrailingWidget(this);
    }
    update();
}

QSize AuthLinkButton::sizeHint() const {
    // Leaves 6 on each side, which paintEvent takes off again: a 22 pixel icon gets a 34 square
    // control and is painted at 22.
    if (look_ == Look::icon) return {pixelSize_ + 12, pixelSize_ + 12};
    const QFontMetrics metrics(authFont(pixelSize_, weight_));
    // Room for the longest label, so the field does not shift while counting.
    const int textWidth = std::max(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QStringLiteral("88s")));
    if (look_ == Look::pill) return {textWidth + 24, 36};
    // Here the width follows the actual text. The 28 extra are 4 on the left, 4 to spare and 20
    // for the arrow, matching the rectangles in paintEvent.
    if (look_ == Look::dropDown) return {metrics.horizontalAdvance(text()) + 8 + 20, std::max(32, metrics.height() + 8)};
    return {textWidth + 8, std::max(32, metrics.height() + 8)};
}

void AuthLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_();
    if (look_ == Look::icon) {
        MaterialIcons::paint(painter, QRectF(rect()).adjusted(6, 6, -6, -6), text(), color);
        return;
    }
    if (look_ == Look::pill) {
        // Half a pixel in on each side, the 1 wide outline covers whole pixels and stays inside
        // the widget.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(AppColors::border(), 1));
        painter.setBrush(AppColors::onPrimaryAction());
        painter.drawRoundedRect(pill, 20, 20);
    }
    // isDown() is also true for a pressed inactive button, so active_ is checked to avoid feedback
    // for a tap that does nothing. The icon look has returned by now and gets no tint.
    if (isDown() && active_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(AppColors::textPrimary(), 0.08));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    painter.setPen(color);
    painter.setFont(authFont(pixelSize_, weight_));
    if (look_ == Look::dropDown) {
        // The text is aligned right, against the arrow, so any spare width falls on the left.
        painter.drawText(rect().adjusted(4, 0, -20, 0), Qt::AlignRight | Qt::AlignVCenter, text());
        MaterialIcons::paint(painter, QRectF(width() - 20, (height() - 20) / 2.0, 20, 20), AuthIcons::dropDown,
                             AppColors::textTertiary());
        return;
    }
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- primary button

AuthPrimaryButton::AuthPrimaryButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent), spinner_(new AuthSpinner(20, 2, [] { return AppColors::onPrimaryAction(); }, this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child not hidden explicitly would appear together with its parent. This keeps it away
    // until setBusy shows it.
    spinner_->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!busy_) emit activated();
    });
}

// Showing the spinner also starts its ticker and hiding it stops the ticker, so an idle button
// costs no frames. The early return avoids repaints for an unchanged state.
void AuthPrimaryButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    spinner_->setVisible(busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void AuthPrimaryButton::setIconName(const QString& name, int size) {
    iconName_ = name;
    iconSize_ = size;
    // A repaint is enough, as the size hint is 320 by 72 whatever the label and icon.
    update();
}

void AuthPrimaryButton::resizeEvent(QResizeEvent*) {
    // The spinner is in no layout, so it is centred by hand at each resize: in a 320 by 72 button
    // it lands at 150, 26.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void AuthPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(rect());
    // Busy leaves out label, icon and shadow; the spinner is a child widget and paints itself on
    // top of the grey pill.
    if (busy_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF9CA3AF));
        painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
        return;
    }
    paintSoftShadow(painter, pill.adjusted(8, 4, -8, -4), kPillRadius, faded(AppColors::textPrimary(), 0.25), 6);
    painter.setBrush(isDown() ? AppColors::textPrimary().darker(115) : AppColors::textPrimary());
    painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
    const QFont font = authFont(13, 600);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    // Label, gap and icon are centred as one group. A label 100 wide with an 18 icon makes 126, so
    // in 320 the text starts at 97 and the icon at 205.
    const int total = textWidth + 8 + iconSize_;
    const int left = (width() - total) / 2;
    painter.setPen(AppColors::onPrimaryAction());
    painter.setFont(font);
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    MaterialIcons::paint(painter, QRectF(left + textWidth + 8, (height() - iconSize_) / 2.0, iconSize_, iconSize_),
                         iconName_, AppColors::onPrimaryAction());
}

// ---- secondary button

void AuthSecondaryButton::setIconName(const QString& name, int size) {
    iconName_ = name;
    iconSize_ = size;
    update();
}

// Unlike the primary button this one has no signal of its own; users connect to the inherited
// clicked.
AuthSecondaryButton::AuthSecondaryButton(const QString& label, bool backArrow, QWidget* parent)
    : QAbstractButton(parent), iconName_(backArrow ? AuthIcons::back : QString()) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {
// In light the palette's border and secondary text nearly vanish on the page
// (1.03:1 and 2.5:1): the pill takes the next darker pair there, as the
// dark pair reads on the dark page.
QColor secondaryOutline() { return AppColors::isDark() ? AppColors::border() : AppColors::textTertiary(); }
QColor secondaryLabel() { return AppColors::isDark() ? AppColors::textSecondary() : AppColors::featureText(); }
}  // namespace

void AuthSecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(secondaryOutline(), 2));
    // At rest the fill is transparent, so the page colour shows through the outline.
    painter.setBrush(isDown() ? faded(AppColors::textPrimary(), 0.06) : QColor(Qt::transparent));
    painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
    const QFont font = authFont(13, 600);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    // Without an icon its gap goes too. With an 18 icon this is 26, so a label 100 wide in a 320
    // button puts the icon at 97 and the text at 123.
    const int arrow = iconName_.isEmpty() ? 0 : iconSize_ + 8;
    const int left = (width() - textWidth - arrow) / 2;
    if (!iconName_.isEmpty()) {
        MaterialIcons::paint(painter, QRectF(left, (height() - iconSize_) / 2.0, iconSize_, iconSize_), iconName_,
                             secondaryLabel());
    }
    painter.setPen(secondaryLabel());
    painter.setFont(font);
    painter.drawText(QRect(left + arrow, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- divider

AuthDivider::AuthDivider(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(20);
}

void AuthDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = authFont(12);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text_);
    const int middle = height() / 2;
    const int textLeft = (width() - textWidth) / 2;
    painter.setPen(QPen(AppColors::border(), 1));
    // Each rule stops 16 short of the caption. The clamps matter for a wide caption: 300 in a
    // width of 320 starts at 10, so the left rule would end at -6 and the right one start at 326;
    // both are held at the edge.
    painter.drawLine(0, middle, std::max(0, textLeft - 16), middle);
    painter.drawLine(std::min(width(), textLeft + textWidth + 16), middle, width(), middle);
    painter.setPen(AppColors::textSecondary());
    painter.setFont(font);
    painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignCenter, text_);
}

// ---- banner

namespace {
constexpr int kBannerPadding = 16, kBannerIcon = 20, kBannerGap = 12;
}

AuthBanner::AuthBanner(Kind kind, int gapBelow, QWidget* parent) : QWidget(parent), kind_(kind), gapBelow_(gapBelow) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Hidden explicitly, so showing the page does not show an empty box; setMessage decides from
    // here on.
    hide();
}

QColor AuthBanner::color() const {
    return QColor::fromRgba(kind_ == Kind::error ? AppColors::kErrorRed : AppColors::kGreen);
}

void AuthBanner::setMessage(const QString& message) {
    message_ = message;
    // An empty room_ marks the first error shown. Only from then on does the layout hold the space
    // while hidden, so a form that never had an error has no gap, and a success banner gives its
    // space back.
    if (kind_ == Kind::error && !message.isEmpty() && room_.isEmpty()) {
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
    }
    // Has to come after the check above, which reads the old value. Clearing the banner leaves
    // room_ alone, so heightForWidth can still measure the last text.
    if (!message.isEmpty()) room_ = message;
    setVisible(!message.isEmpty());
    updateGeometry();
    update();
}

int AuthBanner::heightForWidth(int width) const {
    // Must agree with the text width in paintEvent: at 320 wide both give 320 - 32 - 20 - 12 =
    // 256.
    const int textWidth = width - 2 * kBannerPadding - kBannerIcon - kBannerGap;
    const QString& text = message_.isEmpty() ? room_ : message_;
    // A single line lower than the icon still gets the icon's 20, so with a gap of 20 below the
    // whole is 20 + 32 + 20 = 72.
    return std::max(kBannerIcon, wrappedHeight(authFont(13), textWidth, text)) + 2 * kBannerPadding + gapBelow_;
}

void AuthBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(color(), 0.1));
    // The gap below belongs to the widget's height but is left unpainted, so it comes and goes
    // with the banner.
    const QRect box = rect().adjusted(0, 0, 0, -gapBelow_);
    painter.drawRoundedRect(QRectF(box), 16, 16);
    const int textLeft = kBannerPadding + kBannerIcon + kBannerGap;
    const int textWidth = width() - textLeft - kBannerPadding;
    const int textHeight = wrappedHeight(authFont(13), textWidth, message_);
    const int iconTop = kBannerPadding + std::max(0, (std::min(textHeight, 20) - kBannerIcon) / 2);
    MaterialIcons::paint(painter, QRectF(kBannerPadding, iconTop, kBannerIcon, kBannerIcon),
                         kind_ == Kind::error ? AuthIcons::error : AuthIcons::success, color());
    painter.setPen(color());
    painter.setFont(authFont(13));
    painter.drawText(QRect(textLeft, kBannerPadding, textWidth, box.height() - 2 * kBannerPadding),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, message_);
}

// ---- frame

namespace {
// Paints the page colour behind the form.
class AuthPageBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::pageBg());
    }
};
}  // namespace

AuthFrame::AuthFrame(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Stretches the background to fill the viewport when the form is shorter, which gives the
    // stretches above and below the form room to centre it.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* background = new AuthPageBackground;
    auto* outer = new QVBoxLayout(background);
    outer->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* form = new QWidget;
    form->setMaximumWidth(kMaxFormWidth);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(form);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    row->addStretch(1);
    // The form gets nearly all the width until it reaches its maximum, and the side stretches
    // share the rest: a viewport 1000 wide leaves 952 inside the margins, so the form takes 440
    // and each side 256.
    row->addWidget(form, 1000);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    // The layouts are in place before this call, as QScrollArea expects. The area now owns the
    // background and, through it, the form and column_.
    setWidget(background);
    viewport()->setAutoFillBackground(false);
}

// ---- notice

void showAuthNotice(QWidget* over, const QString& text, Scheduler& scheduler) {
    QWidget* window = over ? over->window() : nullptr;
    if (!window) return;
    class Notice final : public QWidget {
    public:
        Notice(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
            // The notice lies over the page, so clicks pass through to whatever it covers.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(AppColors::kGreen));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
            painter.setPen(Qt::white);
            painter.setFont(authFont(14));
            painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                             text_);
        }

    private:
        QString text_;
    };
    auto* notice = new Notice(text, window);
    notice->setObjectName(QStringLiteral("authNotice"));
    // Keeps 16 free on both sides up to a width of 560: a window 400 wide gives 368, one 1000 wide
    // gives 560.
    const int width = std::min(window->width() - 32, 560);
    QRect place((window->width() - width) / 2, window->height() - 48 - 16, width, 48);
    // Never over the button just pressed: a notice about it goes above it.
    const QRect pressed(over->mapTo(window, QPoint(0, 0)), over->size());
    // A widget half as high as the window or more is taken for a page, not a button, and is not
    // avoided. In a window 800 high the notice starts at 736; a button from 700 to 772 would be
    // covered, so the notice's bottom moves to 692. The lower limit of 64 keeps it from leaving
    // the window at the top.
    if (over != window && pressed.height() < window->height() / 2 && place.intersects(pressed))
        place.moveBottom(std::max(pressed.top() - 8, 16 + 48));
    notice->setGeometry(place);
    notice->show();
    notice->raise();
    // The window may be destroyed within the five seconds and take the notice with it; the guard
    // is then null and the task does nothing.
    QPointer<QWidget> guard(notice);
    scheduler.schedule(std::chrono::seconds(5), [guard] {
        if (guard) guard->deleteLater();
    });
}

}  // namespace tessarin
