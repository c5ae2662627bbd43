/*
 * Lays out and paints a list row by hand, along with the wrapping texts it can carry. A row asks
 * its texts for their height at the width left between the side slots; the same sums feed
 * heightForWidth and placement, so the height a layout grants fits the rectangles handed out
 * later. resizeEvent applies those rectangles, and the slot and option setters call it directly
 * because new content need not change the row's size. Mouse presses pass through the texts to the
 * row, which ignores them while it has no tap action.
 */
#include "widgets/list_tile.h"

#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/theme_follow.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Lines of `text` laid out at `width`; the height is lines × line height.
int wrappedLines(const QString& text, const QFont& font, double width) {
    // An empty text still counts as one line, so it takes up one line height instead of
    // collapsing.
    if (text.isEmpty()) return 1;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A squeezed row can ask at width 0. With at least 1 the text breaks into very short
        // lines, and the loop ends when the text is used up.
        line.setLineWidth(std::max(1.0, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// A missing widget counts as 0 high, so callers can add up title and subtitle without checking for
// null.
int hintHeight(const QWidget* w, int width) {
    if (!w) return 0;
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

}  // namespace

// --- TileText ---------------------------------------------------------------------------

TileText::TileText(QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Presses land on the widget beneath, so a tap on the text counts as a tap on the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colour was taken from the theme in force when the row was made: a
    // role colour follows the theme, or a light title stayed dark in the dark
    // theme, fainter than the subtitle under it.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        // A style without a colour is left alone, since paintEvent then reads the palette afresh.
        if (style_.color) style_.color = restyledColor(*style_.color);
        update();
    });
}

void TileText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // New text may wrap to another number of lines, so the layout has to ask for the height again.
    updateGeometry();
    update();
}

void TileText::setStyle(TextStyle style) {
    style_ = std::move(style);
    updateGeometry();
    update();
}

int TileText::heightForWidth(int width) const {
    // The wrap mode in wrappedLines must match the one in paintEvent, or the height would not fit
    // the painted lines. Three lines at a line height of 20 give 60.
    return int(std::ceil(style_.lineHeight * wrappedLines(text_, style_.font(), width)));
}

QSize TileText::sizeHint() const {
    const QFontMetricsF metrics(style_.font());
    // The pixel on top of the rounded-up advance helps keep a text on one line when it gets
    // exactly its preferred width.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(style_.lineHeight))};
}

QSize TileText::minimumSizeHint() const {
    return {0, int(std::ceil(style_.lineHeight))};
}

void TileText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(style_.font());
    painter.setPen(style_.color.value_or(palette().color(QPalette::WindowText)));
    QTextLayout layout(text_, style_.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    const QFontMetricsF metrics(style_.font());
    // Centres the font in its line box: a line height of 24 with a 20 high font gives 2, so the
    // lines start at 2, 26 and 50. The value is negative when the font is taller than the line.
    const double lead = (style_.lineHeight - metrics.height()) / 2;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y + lead));
        y += style_.lineHeight;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF());
}

TileText* tileTitle(const QString& text) {
    return new TileText(text, currentTheme().onSurface(currentTheme().text.bodyLarge));
}

// The text has no parent yet; a ListTile that receives it takes it over in its constructor.
TileText* tileSubtitle(const QString& text) {
    TextStyle style = currentTheme().text.bodyMedium;
    style.color = currentTheme().colors.onSurfaceVariant;
    return new TileText(text, style);
}

// --- ListTile ---------------------------------------------------------------------------

ListTile::ListTile(QWidget* title, QWidget* subtitle, ListTileOptions options, QWidget* parent)
    : QAbstractButton(parent), title_(title), subtitle_(subtitle), options_(std::move(options)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {title, subtitle}) {
        // Reparenting makes the row the owner, and the texts then appear together with the row.
        if (w) w->setParent(this);
    }
    // onTap_ is read at click time, so setTapAction can swap the action without connecting again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
}

void ListTile::setLeading(QWidget* leading) {
    // Setting the same widget again must stop here, or the delete below would destroy the widget
    // about to be placed. The row owns its slots: a replaced widget is deleted, and null empties
    // the slot.
    if (leading_ == leading) return;
    delete leading_;
    leading_ = leading;
    if (leading) {
        leading->setParent(this);
        // A child added to a row already on screen stays hidden until it is shown.
        leading->show();
    }
    updateGeometry();
    // The row may keep its size, and then no resize event would come to place the new part.
    resizeEvent(nullptr);
}

void ListTile::setTrailing(QWidget* trailing) {
    if (trailing_ == trailing) return;
    delete trailing_;
    trailing_ = trailing;
    if (trailing) {
        trailing->setParent(this);
        trailing->show();
    }
    updateGeometry();
    resizeEvent(nullptr);
}

void ListTile::setOptions(ListTileOptions options) {
    options_ = std::move(options);
    updateGeometry();
    resizeEvent(nullptr);
}

void ListTile::setTapAction(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

double ListTile::gap() const {
    return options_.horizontalTitleGap.value_or(ListTileStyle::horizontalTitleGap);
}

// Must take off the same slots and gaps as placement. A 360 wide row with the default padding, a
// 24 wide leading and a 48 wide trailing widget leaves 360 - 32 - 40 - 64 = 224. A row too narrow
// for its slots gives 0, not a negative width.
int ListTile::textWidth(int width) const {
    double w = width - options_.padding.left() - options_.padding.right();
    if (leading_) w -= std::max<double>(leading_->sizeHint().width(), ListTileStyle::minLeadingWidth) + gap();
    if (trailing_) w -= trailing_->sizeHint().width() + gap();
    return std::max(0, int(w));
}

int ListTile::minHeight() const {
    return int(options_.minHeight.value_or(subtitle_ ? ListTileStyle::twoLineHeight : ListTileStyle::oneLineHeight));
}

int ListTile::heightForWidth(int width) const {
    const int tw = textWidth(width);
    const int texts = hintHeight(title_, tw) + hintHeight(subtitle_, tw);
    // Texts of 24 and 20 need 44 + 24 = 68 with the default padding, which the two-line minimum
    // below lifts to 72. The outer padding is added last, so the minimum does not include it.
    int height = int(std::ceil(texts + 2 * options_.minVerticalPadding));
    for (QWidget* side : {leading_.data(), trailing_.data()}) {
        if (side) height = std::max(height, side->sizeHint().height());
    }
    height = std::max(height, minHeight());
    return int(std::ceil(height + options_.padding.top() + options_.padding.bottom()));
}

QSize ListTile::sizeHint() const {
    int width = int(options_.padding.left() + options_.padding.right());
    if (leading_) width += std::max<int>(leading_->sizeHint().width(), int(ListTileStyle::minLeadingWidth)) + int(gap());
    if (trailing_) width += trailing_->sizeHint().width() + int(gap());
    // The subtitle does not widen the row; it wraps within the width the other parts ask for.
    width += title_ ? title_->sizeHint().width() : 0;
    width = std::max(width, 200);
    return {width, heightForWidth(width)};
}

QSize ListTile::minimumSizeHint() const {
    return {0, heightForWidth(sizeHint().width())};
}

ListTile::Placement ListTile::placement(QSize size) const {
    Placement p;
    const QRectF inner = QRectF(QPointF(), size).adjusted(options_.padding.left(), options_.padding.top(),
                                                          -options_.padding.right(), -options_.padding.bottom());
    const int tw = textWidth(size.width());
    const int titleH = hintHeight(title_, tw);
    const int subH = hintHeight(subtitle_, tw);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double start = inner.left();
    double end = inner.right();
    // The alignment moves the side widgets; the text block further down is centred either way.
    const auto sideY = [&](int h) {
        if (options_.titleAlignment == ListTileTitleAlignment::top)
            return int(inner.top() + options_.minVerticalPadding);
        return int(std::lround(inner.center().y() - h / 2.0));
    };
    if (leading_) {
        const QSize s = leading_->sizeHint();
        // An 18 wide icon sits at the left of a 24 wide slot, so with the default options the
        // texts start at 16 + 24 + 16 = 56, in line with rows whose icon is 24 wide.
        const double slot = std::max<double>(s.width(), ListTileStyle::minLeadingWidth);
        p.leading = QRect(int(start), sideY(s.height()), s.width(), s.height());
        start += slot + gap();
    }
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        p.trailing = QRect(int(end - s.width()), sideY(s.height()), s.width(), s.height());
        end -= s.width() + gap();
    }
    const int textsH = titleH + subH;
    const int top = int(std::lround(inner.center().y() - textsH / 2.0));
    p.title = QRect(int(start), top, tw, titleH);
    p.subtitle = QRect(int(start), top + titleH, tw, subH);
    if (rtl) {
        const auto mirror = [&](QRect& r) {
            // QRect::right() is the last pixel inside, hence the 1: in a 360 wide row a rectangle
            // at 16, 24 wide, moves to 360 - 39 - 1 = 320. Unset slots are null and stay so.
            if (!r.isNull()) r.moveLeft(size.width() - r.right() - 1);
        };
        mirror(p.leading), mirror(p.trailing), mirror(p.title), mirror(p.subtitle);
    }
    return p;
}

// The event is not read, which lets the setters pass null. The guarded pointers skip a part that
// was deleted elsewhere.
void ListTile::resizeEvent(QResizeEvent*) {
    const Placement p = placement(size());
    if (leading_) leading_->setGeometry(p.leading);
    if (trailing_) trailing_->setGeometry(p.trailing);
    if (title_) title_->setGeometry(p.title);
    if (subtitle_) subtitle_->setGeometry(p.subtitle);
}

bool ListTile::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The state layer depends on hover and focus, so each change needs a repaint.
            update();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Without a tap action the row does not react.
            if (!onTap_) {
                // Returning before the base class keeps the button from going down or emitting
                // clicked; the ignored press goes on to the parent.
                event->ignore();
                return false;
            }
            break;
        default:
            break;
    }
    return QAbstractButton::event(event);
}

void ListTile::paintEvent(QPaintEvent*) {
    // The parts are child widgets and paint themselves over this layer.
    if (!paintsStateLayer_ || !onTap_) return;
    const double opacity = interactionOf(*this).layerOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    QColor layer = currentTheme().colors.onSurface;
    layer.setAlphaF(static_cast<float>(opacity));
    painter.fillRect(rect(), layer);
}

}  // namespace tessarin
