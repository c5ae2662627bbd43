/*
 * Builds and paints the shared pieces of the service views: cards, buttons, note boxes, tags, icon
 * tiles and the loading, empty and error pages. Most widgets draw themselves and keep colours as
 * functions called during painting, so a repaint picks up the current palette; labels hold a
 * palette colour instead. Shadows go through a pixmap cache keyed by everything that shapes them.
 * The factory functions return widgets without a parent, which the caller must place in a layout
 * or otherwise own.
 */
#include "accel/views/kit/service_widgets.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "pages/scaffold.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {

// A 44 px box with a 22 px glyph, which ServiceIconBox centres by an inset of (44 - 22) / 2 = 11.
QWidget* serviceHeadTile(const QString& icon) {
    auto* tile = new ServiceIconBox(icon, 44, [] { return AppColors::surfaceLow(); },
                                    [] { return AppColors::textPrimary(); });
    tile->setGlyphSize(22);
    tile->setCornerRadius(12);
    return tile;
}

// A given ink colours both glyph and text; an empty one falls back to textTertiary for the glyph
// and textSecondary for the text. It is used twice, so it is copied rather than moved.
QWidget* emptyStateView(const QString& icon, const QString& text, std::function<QColor()> ink) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(16);
    column->addStretch(1);
    auto* tile = new ServiceIconBox(icon, 96, [] { return AppColors::surfaceLow(); },
                                    ink ? ink : [] { return AppColors::textTertiary(); });
    tile->setGlyphSize(48);
    tile->setCornerRadius(24);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    auto* label = new ServiceElidedText(authFont(15), ink ? ink : [] { return AppColors::textSecondary(); });
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    // Added without an alignment so that it spans the column: the text centres itself in that
    // width and is elided when it does not fit.
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

QWidget* centredView(QWidget* child) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget* loadingView() { return centredView(new AuthSpinner(32, 3, [] { return AppColors::textPrimary(); })); }

// Installs the page's layout, so the page must not have one yet: Qt refuses a second layout on the
// same widget. The returned scaffold belongs to the page.
CommonScaffold* fillWithServiceScaffold(QWidget* page, QWidget* body, ScaffoldOptions options) {
    auto* scaffold = new CommonScaffold(body, std::move(options));
    scaffold->setBackground([] { return AppColors::pageBg(); });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

QWidget* serviceIcon(const QString& name, std::function<QColor()> color, int size) {
    // The empty fill makes the box paint no background, and a glyph as large as the box leaves an
    // inset of 0. Without setGlyphSize the default inset would shrink the icon to about half.
    auto* icon = new ServiceIconBox(name, size, {}, std::move(color));
    icon->setGlyphSize(size);
    return icon;
}

QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, bool wordWrap) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(wordWrap);
    // QLabel otherwise guesses the format, and text that looks like markup would be rendered as
    // rich text instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    AppColors::follow(label);
    return label;
}

// Imitates a blur by stacking rounded rectangles from the largest to the smallest, each faint.
// Where more of them overlap the shadow is denser, so it fades outwards. The painter's state is
// restored at the end.
void paintShadowLayers(QPainter& painter, const QRectF& shape, double radius, const std::vector<AppShadow>& shadows) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const AppShadow& shadow : shadows) {
        // One layer per two units of blur and at least one: a blur of 24 gives 12 layers, growing
        // the shape by spread + 12 for the outermost down to spread + 1 for the innermost.
        const int steps = std::max(1, int(std::ceil(shadow.blur / 2)));
        for (int i = steps; i >= 1; --i) {
            const double grow = shadow.spread + shadow.blur * i / (2.0 * steps);
            QColor layer = shadow.color;
            // Splits the opacity over the layers so that the full stack comes close to the
            // shadow's own alpha. For 12 layers and an alpha of 0.13 each gets 0.01, which adds up
            // to about 0.11 where all overlap.
            layer.setAlphaF(float(shadow.color.alphaF() / (steps + 1)));
            painter.setBrush(layer);
            // The radius grows with the rectangle, which keeps the corners of all layers
            // concentric.
            painter.drawRoundedRect(shape.translated(shadow.offset).adjusted(-grow, -grow, grow, grow), radius + grow,
                                    radius + grow);
        }
    }
    painter.restore();
}

void paintShadows(QPainter& painter, const QRectF& shape, double radius, const std::vector<AppShadow>& shadows) {
    // The layers fill the card's whole area a dozen times over; a page
    // sliding above the home repainted every card's each frame. Drawn once
    // per size, look and pixel fraction, and then copied.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    // A cached picture fits only an upright, evenly scaled painter, since one scale serves for
    // both axes in the key and in the picture's pixel ratio. Rotated, sheared, mirrored or
    // unevenly scaled painters get the layers drawn directly.
    if (device.type() > QTransform::TxScale || scale != device.m22() || scale <= 0 || shadows.empty()) {
        paintShadowLayers(painter, shape, radius, shadows);
        return;
    }
    // How far the shadows stick out on any side: the outermost layer's growth plus the larger
    // offset. Blur 24, spread 0 and offset (0, 8) give 12 + 8 = 20, and the line after the loop
    // makes it 21 to leave room for antialiased edges.
    double reach = 0;
    for (const AppShadow& shadow : shadows)
        reach = std::max(reach, shadow.spread + shadow.blur / 2 +
                                    std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
    reach = std::ceil(reach) + 1;
    const QPointF corner = device.map(shape.topLeft() - QPointF(reach, reach));
    // Splits the device position into whole pixels and a remainder in [0, 1). Floor also holds for
    // negative positions: -3.25 becomes -4 and 0.75. Only the remainder changes how edges are
    // antialiased, so a card moved by whole pixels finds the same picture again.
    const QPointF whole(std::floor(corner.x()), std::floor(corner.y()));
    const QPointF fraction = corner - whole;
    // The key leaves out the position but must name each input that changes the pixels. A new
    // field in AppShadow that affects the drawing has to be added here too, or cards would share a
    // wrong picture.
    QString key = QStringLiteral("serviceShadow:%1:%2:%3:%4:%5:%6")
                      .arg(shape.width())
                      .arg(shape.height())
                      .arg(radius)
                      .arg(scale)
                      .arg(fraction.x())
                      .arg(fraction.y());
    for (const AppShadow& shadow : shadows)
        key += QStringLiteral(":%1,%2,%3,%4,%5")
                   .arg(shadow.color.rgba64().toArgb32(), 0, 16)
                   .arg(shadow.offset.x())
                   .arg(shadow.offset.y())
                   .arg(shadow.blur)
                   .arg(shadow.spread);
    QPixmap picture;
    // The cache may drop entries when it reaches its limit, so a miss can happen at any time and
    // simply draws the picture anew.
    if (!QPixmapCache::find(key, &picture)) {
        // Device pixels, rounded up with one spare. A shape 100 wide with reach 21, scale 2 and
        // remainder 0.25 needs 142 * 2 + 0.25 = 284.25, so 285 + 1 = 286.
        const QSize size(int(std::ceil((shape.width() + 2 * reach) * scale + fraction.x())) + 1,
                         int(std::ceil((shape.height() + 2 * reach) * scale + fraction.y())) + 1);
        // Deep channels: faint layers on a clear picture would lose their
        // colour to rounding in 8 bits.
        QImage image(size, QImage::Format_RGBA64_Premultiplied);
        // A new QImage has undefined contents, and the layers are blended over whatever is there.
        image.fill(Qt::transparent);
        {
            // Lives in its own block because painting must have ended before the image is moved
            // into the pixmap.
            QPainter layers(&image);
            layers.setRenderHints(painter.renderHints());
            // The last transform applies to points first: the shape's corner less reach moves to
            // the origin, is scaled, then lands on the remainder. Pixel (0, 0) of the picture thus
            // stands for the device pixel in whole.
            layers.translate(fraction);
            layers.scale(scale, scale);
            layers.translate(reach - shape.left(), reach - shape.top());
            paintShadowLayers(layers, shape, radius, shadows);
        }
        // Set only after painting, as a painter opened on an image with a pixel ratio would scale
        // a second time. At scale 2 the 286 px picture counts as 143 units, which the target
        // painter scales back to 286, so pixels are copied one to one.
        image.setDevicePixelRatio(scale);
        picture = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, picture);
    }
    // drawPixmap expects the painter's own coordinates, so the whole device pixel is mapped back
    // through the inverse.
    painter.drawPixmap(device.inverted().map(whole), picture);
}

void paintServiceCard(QPainter& painter, const QRectF& box, double radius) {
    painter.save();
    // Set before the shadows, because paintShadows hands the painter's render hints on to the
    // picture it caches.
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadows(painter, box, radius, AppColors::cardShadow());
    painter.setPen(QPen(AppColors::border(), 1));
    painter.setBrush(AppColors::surface());
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

// The children keep clear of both the shadow's margin and the card's padding, while cardRect
// leaves out only the shadow's margin. The shadow is therefore painted inside the widget's own
// bounds, where it is not clipped away.
ServiceCard::ServiceCard(QWidget* parent) : QWidget(parent) {
    const int m = ServiceCardStyle::shadowMargin + ServiceCardStyle::padding;
    setContentsMargins(m, m, m, m);
}

QRectF ServiceCard::cardRect() const {
    const double m = ServiceCardStyle::shadowMargin;
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

// Call it once per card, as it installs the layout. The layout's margins are zero because the
// widget's contents margins already inset it.
QVBoxLayout* ServiceCard::column(int spacing) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void ServiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintServiceCard(painter, cardRect());
}

ServiceButton::ServiceButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(look),
      spinner_(new AuthSpinner(ServiceButtonStyle::iconSize, 2, [this] { return contentColor(); }, this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    spinner_->hide();
}

void ServiceButton::setIconName(const QString& name) {
    iconName_ = name;
    updateGeometry();
    update();
}

// A busy button stays enabled and keeps its full colours; clicks are held back by mousePressEvent
// and keyPressEvent instead.
void ServiceButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    spinner_->setVisible(busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    updateGeometry();
    // Places the spinner even when the button's size does not change, as with a button that
    // already has an icon, where no resize event would follow. The null is fine only as long as
    // the override ignores its argument.
    resizeEvent(nullptr);
    update();
}

QColor ServiceButton::contentColor() const {
    if (labelColor_) return labelColor_();
    return look_ == Look::filled ? AppColors::onPrimaryAction() : AppColors::textPrimary();
}

QSize ServiceButton::sizeHint() const {
    using S = ServiceButtonStyle;
    const QFontMetrics metrics(authFont(S::pixelSize, S::weight));
    int width = 2 * S::paddingX + metrics.horizontalAdvance(text());
    // Icon and spinner share one slot. A button with an icon keeps its width when it becomes busy;
    // one without grows by iconSize + iconGap.
    if (!iconName_.isEmpty() || busy_) width += S::iconSize + S::iconGap;
    return {width, S::height};
}

void ServiceButton::resizeEvent(QResizeEvent*) {
    using S = ServiceButtonStyle;
    const QFontMetrics metrics(authFont(S::pixelSize, S::weight));
    const int total = S::iconSize + S::iconGap + metrics.horizontalAdvance(text());
    // The start of the centred group of slot and text, matching where paintEvent leaves room while
    // the text fits.
    spinner_->move((width() - total) / 2, (height() - S::iconSize) / 2);
}

void ServiceButton::paintEvent(QPaintEvent*) {
    using S = ServiceButtonStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor content = contentColor();
    painter.setPen(Qt::NoPen);
    if (look_ == Look::filled) {
        QColor fill = fillColor_ ? fillColor_() : AppColors::primaryAction();
        if (!isEnabled()) fill.setAlphaF(0.38f);
        painter.setBrush(fill);
        if (borderColor_) painter.setPen(QPen(borderColor_(), 1));
        painter.drawRoundedRect(box, S::radius, S::radius);
        painter.setPen(Qt::NoPen);
    } else if (look_ == Look::outlined) {
        painter.setPen(QPen(AppColors::border(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, S::radius, S::radius);
        painter.setPen(Qt::NoPen);
    }
    // A wash of the content colour over the fill marks hover, focus and press, with press choosing
    // its own opacity. Disabled and busy buttons show none, since they do not react.
    if (isEnabled() && !busy_ && (hovered_ || isDown() || hasFocus())) {
        QColor layer = content;
        layer.setAlphaF(float(isDown() ? S::pressOpacity : S::hoverOpacity));
        painter.setBrush(layer);
        painter.drawRoundedRect(box, S::radius, S::radius);
    }
    QColor label = content;
    if (!isEnabled()) label.setAlphaF(0.38f);
    const QFont font = authFont(S::pixelSize, S::weight);
    const QFontMetrics metrics(font);
    const bool withIcon = busy_ || !iconName_.isEmpty();
    // The text gives way first: in a narrow button it gets what the paddings and the icon slot
    // leave, and is elided to that width below.
    const int textWidth = std::min(metrics.horizontalAdvance(text()),
                                   width() - 2 * S::paddingX - (withIcon ? S::iconSize + S::iconGap : 0));
    const int total = textWidth + (withIcon ? S::iconSize + S::iconGap : 0);
    int left = (width() - total) / 2;
    if (withIcon) {
        // While busy the slot is left blank, because the spinner is a child widget that paints
        // itself there.
        if (!busy_)
            MaterialIcons::paint(painter, QRectF(left, (height() - S::iconSize) / 2.0, S::iconSize, S::iconSize),
                                 iconName_, label);
        left += S::iconSize + S::iconGap;
    }
    painter.setPen(label);
    painter.setFont(font);
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth));
}

void ServiceButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ServiceButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void ServiceButton::mousePressEvent(QMouseEvent* event) {
    // The base class never sees the press, so it cannot turn into a click. Accepting it also keeps
    // it from reaching the parent widget.
    if (busy_) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void ServiceButton::keyPressEvent(QKeyEvent* event) {
    if (busy_) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

namespace {
struct NoteBoxStyle {
    static constexpr int padding = 12;
    static constexpr int iconSize = 20;
    static constexpr int gap = 10;
    static constexpr double radius = 12;
    static constexpr int pixelSize = 14;
};
}  // namespace

ServiceNoteBox::ServiceNoteBox(const QString& icon, Colors colors, QWidget* parent)
    : QWidget(parent), icon_(icon), colors_(std::move(colors)) {
    using S = NoteBoxStyle;
    auto* row = new QHBoxLayout(this);
    // The icon is painted, not laid out, so the left margin reserves its place: 12 + 20 + 10 = 42
    // px.
    row->setContentsMargins(S::padding + S::iconSize + S::gap, S::padding, S::padding, S::padding);
    text_ = new QLabel;
    text_->setFont(authFont(S::pixelSize, 500));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // A single line of text may be lower than the icon; the minimum keeps the box tall enough for
    // it.
    text_->setMinimumHeight(S::iconSize);
    row->addWidget(text_, 1);
    setColors(colors_);
    // Its colours are functions: read again for a new theme.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { setColors(colors_); });
}

void ServiceNoteBox::setText(const QString& text) { text_->setText(text); }
QString ServiceNoteBox::text() const { return text_->text(); }

void ServiceNoteBox::setIconName(const QString& icon) {
    icon_ = icon;
    update();
}

// The fill and content functions must be set, since they are called unchecked here and in
// paintEvent; only border may be empty. Taking colours by value lets the box pass its own colors_
// to re-read them after a theme change.
void ServiceNoteBox::setColors(Colors colors) {
    colors_ = std::move(colors);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colors_.content());
    text_->setPalette(palette);
    update();
}

void ServiceNoteBox::paintEvent(QPaintEvent*) {
    using S = NoteBoxStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colors_.border ? QPen(colors_.border(), 1) : QPen(Qt::NoPen));
    painter.setBrush(colors_.fill());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), S::radius, S::radius);
    MaterialIcons::paint(painter, iconRect(), icon_, colors_.content());
}

QRectF ServiceNoteBox::iconRect() const {
    using S = NoteBoxStyle;
    // Beside the first line of the text, wherever the label puts its text in
    // a box taller than the text.
    const int lineHeight = QFontMetrics(text_->font()).height();
    const QRect label = text_->geometry();
    // The label centres its text vertically, so half of the spare height lies above the first
    // line. A label 60 high at top 12 with two lines of 17 has 34 of text: the first line starts
    // at 12 + 13 = 25, and the 20 px icon at 25 - 1.5 = 23.5.
    const int wrapped = text_->heightForWidth(label.width());
    // Text taller than its label counts only up to the label's height, and without a usable
    // wrapped height the label's own is used.
    const int block = wrapped > 0 ? std::min(label.height(), wrapped) : label.height();
    const double first = label.top() + std::max(0, label.height() - block) / 2.0;
    return QRectF(S::padding, first + (lineHeight - S::iconSize) / 2.0, S::iconSize, S::iconSize);
}

// The colours are written into the style sheet as they are now, so a menu kept across a theme
// change needs another call.
void styleServiceMenu(QMenu* menu) {
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; "
                                       "border-radius: 12px; padding: 4px; font-size: 13px; }"
                                       "QMenu::item { padding: 8px 16px; border-radius: 8px; }"
                                       "QMenu::item:selected { background: %4; }")
                            .arg(AppColors::surface().name(), AppColors::textPrimary().name(),
                                 AppColors::border().name(), AppColors::surfaceLow().name()));
}


ServiceElidedText::ServiceElidedText(const QFont& font, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
    setFont(font);
    // Ignored lets a layout squeeze or stretch the text to any width, which a long text would
    // otherwise dictate. The height is fixed from the font given here and does not follow a later
    // setFont.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font).height() + 2);
}

QSize ServiceElidedText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height() + 2};
}

QSize ServiceElidedText::minimumSizeHint() const { return {0, fontMetrics().height() + 2}; }

void ServiceElidedText::setText(const QString& text) {
    text_ = text;
    // The painted text may be cut, so the full one stays reachable as tooltip and accessible name.
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ServiceElidedText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void ServiceElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_());
    // Elided anew for the current width on each paint; text_ stays whole, so widening the widget
    // brings the rest back.
    painter.drawText(rect(), alignment_ | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

ServiceTag::ServiceTag(QString text, std::function<QColor()> ink, std::function<QColor()> fill, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), ink_(std::move(ink)), fill_(std::move(fill)) {
    setFixedHeight(ServiceTagStyle::height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ServiceTag::sizeHint() const {
    // Must be the font paintEvent draws with: the tag has a fixed size policy and draws its text
    // without eliding.
    const QFont font = authFont(ServiceTagStyle::pixelSize, ServiceTagStyle::weight);
    return {QFontMetrics(font).horizontalAdvance(text_) + 2 * ServiceTagStyle::paddingX, ServiceTagStyle::height};
}

void ServiceTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_());
    painter.drawRoundedRect(QRectF(rect()), ServiceTagStyle::radius, ServiceTagStyle::radius);
    painter.setFont(authFont(ServiceTagStyle::pixelSize, ServiceTagStyle::weight));
    painter.setPen(ink_());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

ServiceDivider::ServiceDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void ServiceDivider::paintEvent(QPaintEvent*) {
    QColor color = currentTheme().colors.outlineVariant;
    color.setAlphaF(0.3f);
    QPainter(this).fillRect(rect(), color);
}

// Fill may be empty for a bare glyph, but ink is called unchecked on each paint and must be set.
ServiceIconBox::ServiceIconBox(QString icon, int size, std::function<QColor()> fill, std::function<QColor()> ink, bool round,
                 QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), fill_(std::move(fill)), ink_(std::move(ink)), round_(round) {
    setFixedSize(size, size);
}

void ServiceIconBox::setGlyphSize(double side) {
    glyph_ = side;
    update();
}

void ServiceIconBox::setCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void ServiceIconBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_());
        // An explicit corner radius wins over round, which otherwise gives a circle. The default
        // scales with the box: 44 px gives 44 * 0.28 = 12.32.
        const double radius = radius_.value_or(round_ ? width() / 2.0 : width() * 0.28);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // A set glyph size is centred: 48 in a box of 96 leaves 24 on each side. The default inset of
    // 24 percent leaves 52 percent of the side for the glyph, about 23 px of 44.
    const double inset = glyph_ ? (width() - *glyph_) / 2 : width() * 0.24;
    MaterialIcons::paint(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), icon_, ink_());
}

// Shows only an icon, so the label serves as tooltip and accessible name. It copies nothing
// itself; the owner connects clicked.
CopyButton::CopyButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
    setAccessibleName(label);
}

void CopyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.10f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(QRectF(rect()));
    }
    MaterialIcons::paint(painter, QRectF(6, 6, 16, 16), IconNames::contentCopy, AppColors::textSecondary());
}

// The hover circle depends on underMouse, so entering and leaving must each ask for a repaint.
void CopyButton::enterEvent(QEnterEvent*) { update(); }
void CopyButton::leaveEvent(QEvent*) { update(); }

QWidget* serviceLoadingView(const QString& text) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new AuthSpinner(32, 3, [] { return AppColors::textPrimary(); }), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(plainTextLabel(text, authFont(14), AppColors::textSecondary()), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// The message starts empty and retry is not connected: the caller fills in text and handles the
// click. Both are children of view, so the pointers in the result are valid only while view lives.
ServiceErrorView serviceErrorView(int margin) {
    ServiceErrorView out;
    out.view = new QWidget;
    auto* column = new QVBoxLayout(out.view);
    column->setContentsMargins(margin, margin, margin, margin);
    column->addStretch(1);
    column->addWidget(new ServiceIconBox(
                          QStringLiteral("error_outline"), 64,
                          [] {
                              QColor c = QColor::fromRgba(AppColors::kErrorRed);
                              c.setAlphaF(0.1f);
                              return c;
                          },
                          [] { return QColor::fromRgba(AppColors::kErrorRed); }),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(plainTextLabel(QStringLiteral("加载失败"), authFont(18, 700), AppColors::textPrimary()), 0,
                      Qt::AlignHCenter);
    column->addSpacing(8);
    out.text = plainTextLabel(QString(), authFont(14), AppColors::textSecondary());
    out.text->setAlignment(Qt::AlignHCenter);
    out.text->setWordWrap(true);
    // Added without an alignment so that the wrapped message uses the full width inside the
    // margins; the lines centre themselves within the label.
    column->addWidget(out.text);
    column->addSpacing(24);
    out.retry = new ServiceButton(QStringLiteral("重试"), ServiceButton::Look::filled);
    out.retry->setIconName(QStringLiteral("refresh"));
    column->addWidget(out.retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return out;
}

}  // namespace tessarin
