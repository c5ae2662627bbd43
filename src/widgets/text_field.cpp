/*
 * Wraps a frameless QLineEdit in a painted container: the child does the editing, while the widget
 * draws the fill, outline, icon and error message around it. The setters store their value, then
 * lay out the children, repaint or do both as needed. Everything but the message lives in the top
 * band of the shape's height; an error adds a line below that band, so the size hints change when
 * one appears or goes. Colours are asked for afresh through colors(), but the line edit holds a
 * palette copy that applyTextColors() has to renew.
 */
#include "widgets/text_field.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tessarin {

// Works on its own copy of the shape. With all three widths at 0, paintEvent picks no pen whether
// the field is focused, failed or idle.
TextFieldShape NoInputBorder::applied(TextFieldShape shape) {
    shape.outlineWidth = 0;
    shape.focusedOutlineWidth = 0;
    shape.errorOutlineWidth = 0;
    return shape;
}

void NoInputBorder::apply(QLineEdit& edit) {
    edit.setFrame(false);
    edit.setTextMargins(0, 0, 0, 0);
}


namespace {
constexpr int kErrorGap = 4;
constexpr int kErrorTextSize = 12;
constexpr int kIconGap = 12;

// The default text style's font with just its size replaced; Qt needs the size to be above 0.
QFont pixelFont(int size) {
    QFont font = TextStyle{}.font();
    font.setPixelSize(size);
    return font;
}
}  // namespace

TextField::TextField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setAutoFillBackground(false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The outline depends on the child's focus, and the child's focus events do not reach this
    // widget by themselves; the filter turns them into repaints.
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(edit_, &QLineEdit::textChanged, this, &TextField::edited);
    connect(edit_, &QLineEdit::cursorPositionChanged, this, &TextField::edited);
    connect(edit_, &QLineEdit::selectionChanged, this, &TextField::edited);
    connect(edit_, &QLineEdit::returnPressed, this, &TextField::submitted);
    // The line edit keeps its own palette, so a repaint alone would leave its text in the old
    // theme's colours.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        applyTextColors();
        update();
    });
    // Passing the default shape through the setter gives the line edit its font, colours and place
    // before any caller sets a shape.
    setShape(shape_);
}

void TextField::setHint(const QString& hint) {
    edit_->setPlaceholderText(hint);
}

void TextField::setLeadingIcon(const QString& name) {
    leadingIcon_ = name;
    placeChildren();
    update();
}

void TextField::setTrailingWidget(QWidget* widget) {
    // Setting the same widget again must not delete it, since that is how a caller has it placed
    // anew after a size change. Null removes the present one.
    if (trailing_ && trailing_ != widget) trailing_->deleteLater();
    trailing_ = widget;
    if (widget) {
        widget->setParent(this);
        widget->show();
    }
    placeChildren();
}

void TextField::setLeadingWidget(QWidget* widget) {
    if (leading_ && leading_ != widget) leading_->deleteLater();
    leading_ = widget;
    if (widget) {
        widget->setParent(this);
        widget->show();
    }
    placeChildren();
}

void TextField::setObscured(bool obscured) {
    edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

// An empty source brings back the theme's colours, as colors() tests for one.
void TextField::setColorSource(ColorSource source) {
    colorSource_ = std::move(source);
    applyTextColors();
    update();
}

void TextField::setShape(const TextFieldShape& shape) {
    shape_ = shape;
    edit_->setFont(pixelFont(shape_.textPixelSize));
    applyTextColors();
    updateGeometry();
    placeChildren();
    update();
}

TextFieldColors TextField::colors() const {
    if (colorSource_) return colorSource_();
    const auto& c = currentTheme().colors;
    // In the order of the struct's fields: fill, outline, focused outline, error, text, hint,
    // icon.
    return {Qt::transparent, c.outline, c.primary, c.error, c.onSurface, c.onSurfaceVariant, c.onSurfaceVariant};
}

void TextField::applyTextColors() {
    const TextFieldColors c = colors();
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::PlaceholderText, c.hint);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, c.focusedOutline);
    palette.setColor(QPalette::HighlightedText, c.fill.alpha() == 255 ? c.fill : QColor(Qt::white));
    edit_->setPalette(palette);
}

bool TextField::validate() {
    std::optional<QString> message = validator_ ? validator_(edit_->text()) : std::nullopt;
    // Compared before error_ is overwritten. Only a message that appears or goes changes the
    // height; one message replacing another needs just a repaint.
    const bool changedHeight = message.has_value() != error_.has_value();
    error_ = std::move(message);
    if (changedHeight) updateGeometry();
    update();
    return !error_.has_value();
}

void TextField::clearError() {
    if (!error_) return;
    error_.reset();
    updateGeometry();
    update();
}

// Gap plus text height, or 0 without an error. With a font height of 15, the default field grows
// from 56 to 56 + 4 + 15 = 75.
int TextField::errorLineHeight() const {
    if (!error_) return 0;
    return kErrorGap + QFontMetrics(pixelFont(kErrorTextSize)).height();
}

QSize TextField::sizeHint() const {
    return {240, shape_.height + errorLineHeight()};
}

QSize TextField::minimumSizeHint() const {
    return {120, shape_.height + errorLineHeight()};
}

void TextField::resizeEvent(QResizeEvent*) {
    placeChildren();
}

namespace {

// A child without a size hint of its own (a painted mark of fixed size) is
// placed at its minimum size, not at an invalid one that Qt would widen from
// the wrong corner.
QSize childSize(const QWidget* child) {
    // For example, a hint of (-1, -1) with a minimum of 24 by 24 gives 24 by 24; without a minimum
    // it gives 0 by 0.
    return child->sizeHint().expandedTo(child->minimumSize()).expandedTo(QSize(0, 0));
}

}  // namespace

// Places the children from both ends inwards and leaves the line edit what remains. With the
// default shape, an icon and no other widgets, left is 16 + 24 + 12 = 52; at a width of 240 right
// is 224, so the edit is 172 wide. It must run again whenever the width, shape, icon or a child's
// size changes.
void TextField::placeChildren() {
    const int pad = shape_.horizontalPadding;
    int left = pad;
    if (!leadingIcon_.isEmpty()) left += shape_.iconSize + kIconGap;
    if (leading_) {
        const QSize size = childSize(leading_).boundedTo(QSize(width() / 2, shape_.height));
        leading_->setGeometry(left, (shape_.height - size.height()) / 2, size.width(), size.height());
        left += size.width() + kIconGap / 2;
    }
    int right = width() - pad;
    if (trailing_) {
        const QSize size = childSize(trailing_).boundedTo(QSize(width() / 2, shape_.height));
        // In a field 56 high, a control 40 high has an inset of 8 and sits 8 from the end; one 56
        // high sits 4 from it, and one 20 high is held to the padding of 16.
        const int pillInset = (shape_.height - size.height()) / 2;
        // A control as tall as the field keeps its inset from the end too.
        const int end = width() - std::min(pad, std::max(pillInset, 4));
        trailing_->setGeometry(end - size.width(), (shape_.height - size.height()) / 2, size.width(),
                               size.height());
        right = end - size.width() - kIconGap / 2;
    }
    const int editHeight = QFontMetrics(edit_->font()).height() + 8;
    // In a narrow field the two ends can cross; the edit then gets a width of 0 instead of a
    // negative one.
    edit_->setGeometry(left, (shape_.height - editHeight) / 2, std::max(0, right - left), editHeight);
}

void TextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextFieldColors c = colors();
    const bool focused = edit_->hasFocus();
    double lineWidth = focused ? shape_.focusedOutlineWidth : shape_.outlineWidth;
    QColor line = focused ? c.focusedOutline : c.outline;
    if (error_) {
        line = c.error;
        // Focus still decides the width in the error state; the error replaces the colour in both
        // cases.
        lineWidth = focused ? shape_.focusedOutlineWidth : shape_.errorOutlineWidth;
    }
    // A pen straddles its path, so the box is drawn in by half the line width: a line of 2 moves
    // it in by 1 and stays wholly inside the widget.
    const QRectF box = QRectF(0, 0, width(), shape_.height).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2,
                                                                      -lineWidth / 2);
    const double radius = std::min(shape_.radius, box.height() / 2);
    painter.setBrush(c.fill);
    // A width of 0 would be Qt's one-pixel cosmetic pen: no outline at all.
    if (lineWidth > 0) painter.setPen(QPen(line, lineWidth));
    else painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, radius, radius);
    if (!leadingIcon_.isEmpty()) {
        const QRectF icon(shape_.horizontalPadding, (shape_.height - shape_.iconSize) / 2.0, shape_.iconSize,
                          shape_.iconSize);
        MaterialIcons::paint(painter, icon, leadingIcon_, c.icon);
    }
    if (error_) {
        painter.setPen(c.error);
        painter.setFont(pixelFont(kErrorTextSize));
        // Fills the strip that errorLineHeight() added to the size hints, less the gap at its top.
        painter.drawText(QRect(shape_.horizontalPadding, shape_.height + kErrorGap,
                               width() - 2 * shape_.horizontalPadding, errorLineHeight() - kErrorGap),
                         Qt::AlignLeft | Qt::AlignVCenter, *error_);
    }
}

// Only watches: the base class's answer is passed on, so the line edit still handles its focus
// events.
bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

// A press on the padding, the icon or the message lands here rather than in the line edit, and
// still starts editing.
void TextField::mousePressEvent(QMouseEvent*) {
    edit_->setFocus(Qt::MouseFocusReason);
}

}  // namespace tessarin
