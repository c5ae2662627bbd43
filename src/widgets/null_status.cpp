/*
 * Shows a picture over a label where a page has no rows, and switches between that and a scrolling
 * column. The picture's SVG text is fetched from the asset bundle, has its fixed colours replaced
 * by the theme's and goes to a renderer. Each time the picture settles or the theme changes, it
 * emits a signal that the illustration answers by resizing and the surrounding state by placing
 * picture and label again. Sizes flow upward through sizeHint() and positions downward through
 * setGeometry(), so the state must be final before the signal goes out.
 */
#include "widgets/null_status.h"

#include "widgets/asset_bundle.h"
#include "widgets/icons.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "l10n/intl/messages_all.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <numbers>

namespace tessarin {
namespace {

// Each channel is padded to two digits, so 103, 80, 164 gives "#6750a4" and a zero channel gives
// "00". Alpha is dropped.
QByteArray hexOf(const QColor& color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toLatin1();
}

const QString kErrorIcon = QStringLiteral("error");

}  // namespace

// The edge between two neighbouring points passes the centre at cos(pi / points) of the outer
// radius. Three points give cos 60° = 0.5, so a ratio of 1.0 becomes 0.5. The star is taken by
// value, which leaves the shared spec table unscaled; scaling twice would pull the valleys too far
// in.
StarShape plateStar(StarShape star) {
    star.innerRadiusRatio *= std::cos(std::numbers::pi / star.points);
    return star;
}

namespace {

// The label under the picture: title-medium, bold and lighter, in the
// current theme's colours at every paint; centred, and wrapped when the
// area is narrower than the text.
class NullStatusLabel final : public QWidget {
public:
    NullStatusLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    [[nodiscard]] static TextStyle style() {
        const Theme& theme = currentTheme();
        return TextStyleExtension::toLight(TextStyleExtension::toBold(theme.onSurface(theme.text.titleMedium)));
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF metrics(style().font());
        // The spare pixel keeps the natural width above the measured advance: 120.3 becomes 122.
        return QSize(int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(style().lineHeight)));
    }
    // The size within `maxWidth`, wrapping as needed.
    [[nodiscard]] QSize sizeWithin(int maxWidth) const {
        const QSize natural = sizeHint();
        // A width of zero or less counts as no limit and gives the one-line size.
        if (natural.width() <= maxWidth || maxWidth <= 0) return natural;
        const auto lines = static_cast<int>(lines_(maxWidth).size());
        // A wrapped label reports the whole allowed width, not that of its longest line, since
        // painting centres each line within it. The height is rounded once for the block: two
        // lines of 24 give 48.
        return QSize(maxWidth, int(std::ceil(std::max(1, lines) * style().lineHeight)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const TextStyle s = style();
        p.setFont(s.font());
        p.setPen(s.color.value_or(palette().windowText().color()));
        // Each line in a box of the style's line height, so baselines sit
        // where a one-line label's does.
        const QStringList lines = lines_(width());
        const double lineHeight = s.lineHeight;
        // The block of lines is centred vertically. In a widget lower than the text y turns
        // negative and the overflow is shared by top and bottom.
        double y = (height() - lines.size() * lineHeight) / 2;
        for (const QString& line : lines) {
            p.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    [[nodiscard]] QStringList lines_(int width) const {
        return wrapAtWords(text_, style().font(), width, intl::currentLocaleName());
    }
    QString text_;
};

}  // namespace

QByteArray recolourSvg(QByteArray svg, const ColorScheme& colors) {
    const std::array<std::pair<const char*, QColor>, 4> table{{
        {"#E8DEF8", colors.secondaryContainer},
        {"#6750A4", colors.primary},
        {"#FDF7FF", colors.surface},
        {"#C4C7C5", colors.outlineVariant},
    }};
    // The search is case-sensitive and each key holds an upper-case letter, while hexOf() writes
    // lower case. A colour put in by one row is therefore never picked up by a later one, even
    // when the theme's primary equals a key.
    for (const auto& [text, color] : table) svg.replace(QByteArray(text), hexOf(color));
    return svg;
}

ThemeAwareSvg::ThemeAwareSvg(QString asset, QWidget* parent) : QWidget(parent), asset_(std::move(asset)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &ThemeAwareSvg::rebuild);
    // With cached text the state settles, and stateChanged is emitted, inside this constructor,
    // before an owner can connect. Owners must therefore also read the size once themselves, as
    // EmptyIllustration does with its closing resize().
    if (auto text = AssetBundle::instance().cached(asset_)) {
        setText(std::move(text));
    } else {
        AssetBundle::instance().load(asset_, this, [this](std::optional<QByteArray> text) { setText(std::move(text)); });
    }
}

ThemeAwareSvg::~ThemeAwareSvg() = default;

void ThemeAwareSvg::setText(std::optional<QByteArray> text) {
    if (text) text_ = std::move(*text);
    // Moving the value out leaves the optional engaged, so this test still tells whether a text
    // arrived.
    state_ = text ? State::ready : State::failed;
    rebuild();
}

void ThemeAwareSvg::rebuild() {
    // A theme change may come before the text does; there is nothing to recolour yet, and
    // setText() will use the theme current by then. A failed picture goes on, because its icon is
    // painted in a theme colour.
    if (state_ == State::loading) return;
    if (state_ == State::ready) {
        // Starts from the untouched text_ every time. In drawn_ the key colours are already
        // replaced, so a second theme would find nothing to change.
        drawn_ = recolourSvg(text_, currentTheme().colors);
        if (!renderer_) renderer_ = std::make_unique<QSvgRenderer>();
        // A file the renderer cannot read counts as missing.
        if (!renderer_->load(drawn_)) state_ = State::failed;
    }
    updateGeometry();
    update();
    // Comes last because listeners read state() and sizeHint() at once.
    emit stateChanged();
}

QSize ThemeAwareSvg::sizeHint() const {
    switch (state_) {
    case State::loading: return {kStyle.loadingSide, kStyle.loadingSide};
    case State::failed: return {kStyle.errorIconSize, kStyle.errorIconSize};
    // The ready state lasts only after a successful load in rebuild(), so the renderer exists
    // here.
    case State::ready: return renderer_->defaultSize();
    }
    return {};
}

void ThemeAwareSvg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (state_ == State::ready) {
        // Drawn at the file's own size from the top left corner, never stretched to the widget;
        // owners centre it by giving it a geometry of that size.
        renderer_->render(&p, QRectF(QPointF(0, 0), QSizeF(renderer_->defaultSize())));
    } else if (state_ == State::failed) {
        MaterialIcons::paint(p, QRectF(rect()), kErrorIcon, currentTheme().colors.error);
    }
}

const EmptyIllustrationSpec& emptyIllustrationSpec(EmptyIllustrationKind kind) {
    // points, inner radius ratio, point rounding, valley rounding, rotation, squash
    static const std::array<EmptyIllustrationSpec, 7> specs{{
        {"assets/images/empty/connection.svg", false, {4, 0.1, 1.0, 0.0, 45, 1.0}},
        {"assets/images/empty/data.svg", false, {3, 1.0, 0.3, 0.5, 0, 0.2}},
        {"assets/images/empty/log.svg", true, {5, 0.8, 0.7, 0.1, 0, 0.5}},
        {"assets/images/empty/profile.svg", false, {8, 0.6, 1.0, 0.0, 0, 1.0}},
        {"assets/images/empty/proxy.svg", false, {12, 0.8, 0.5, 0.4, 0, 0.6}},
        {"assets/images/empty/rule.svg", false, {7, 0.3, 0.9, 0.1, 0, 0.0}},
        {"assets/images/empty/script.svg", false, {3, 0.6, 0.6, 0.2, 0, 0.1}},
    }};
    // The enum value is the row index, so rows must keep the enum's order: log is 2 and picks the
    // third row. The table is static, so the returned reference stays valid.
    return specs[static_cast<std::size_t>(kind)];
}

EmptyIllustration::EmptyIllustration(EmptyIllustrationKind kind, QWidget* parent)
    : EmptyIllustration(kind, QString::fromLatin1(emptyIllustrationSpec(kind).asset), parent) {}

EmptyIllustration::EmptyIllustration(EmptyIllustrationKind kind, const QString& asset, QWidget* parent)
    : QWidget(parent), kind_(kind), picture_(new ThemeAwareSvg(asset, this)) {
    connect(picture_, &ThemeAwareSvg::stateChanged, this, [this] {
        updateGeometry();
        resize(sizeHint());
        update();
    });
    // The plate needs its own link to the theme: while the picture is loading the plate is already
    // drawn, but the picture emits nothing on a theme change.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    resize(sizeHint());
}

QColor EmptyIllustration::plateColor() const {
    const ColorScheme& colors = currentTheme().colors;
    return emptyIllustrationSpec(kind_).primaryPlate ? colors.primaryContainer : colors.secondaryContainer;
}

QSize EmptyIllustration::sizeHint() const {
    return picture_->sizeHint();
}

void EmptyIllustration::resizeEvent(QResizeEvent*) {
    const QSize own = picture_->sizeHint();
    // The picture keeps its own size and is centred: 200 wide in 300 leaves 50 on each side.
    picture_->setGeometry(QRect(QPoint((width() - own.width()) / 2, (height() - own.height()) / 2), own));
}

void EmptyIllustration::paintEvent(QPaintEvent*) {
    if (picture_->state() == ThemeAwareSvg::State::failed) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(plateColor());
    const QSize own = picture_->sizeHint();
    const QRectF plate(QPointF((width() - own.width()) / 2.0, (height() - own.height()) / 2.0), QSizeF(own));
    // The picture is a child widget, so it is painted after this plate and lies on top of it.
    p.drawPath(roundedStarPath(plate, plateStar(emptyIllustrationSpec(kind_).star)));
}

// This and the factories below return a widget without a parent. It belongs to the caller until
// something such as NullStatus adopts it.
EmptyIllustration* connectionEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::connection);
}
EmptyIllustration* dataEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::data);
}
EmptyIllustration* logEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::log);
}
EmptyIllustration* profileEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::profile);
}
EmptyIllustration* proxyEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::proxy);
}
EmptyIllustration* ruleEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::rule);
}
EmptyIllustration* scriptEmptyIllustration() {
    return new EmptyIllustration(EmptyIllustrationKind::script);
}

NullStatus::NullStatus(QString label, QWidget* illustration, QWidget* parent)
    : QWidget(parent), illustration_(illustration), label_(new NullStatusLabel(std::move(label), this)) {
    illustration_->setParent(this);
    // The picture arrives later and may change the illustration's size.
    if (auto* empty = qobject_cast<EmptyIllustration*>(illustration_))
        connect(empty->picture(), &ThemeAwareSvg::stateChanged, this, [this] {
            updateGeometry();
            place();
        });
    // The label's font comes from the theme, so a change can alter its size and even the
    // arrangement.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        updateGeometry();
        place();
    });
}

// The size of the stacked arrangement with an unwrapped label: a 200 x 200 picture and a 120 x 24
// label give 200 x 240.
QSize NullStatus::sizeHint() const {
    const QSize a = illustration_->sizeHint();
    const QSize b = label_->sizeHint();
    return {std::max(a.width(), b.width()), a.height() + kStyle.gap + b.height()};
}

// The size of the side-by-side arrangement, which needs less height but more width: the same
// picture and label give 336 x 200.
QSize NullStatus::minimumSizeHint() const {
    const QSize a = illustration_->sizeHint();
    const QSize b = label_->sizeHint();
    return {a.width() + kStyle.gap + b.width(), std::max(a.height(), b.height())};
}

void NullStatus::resizeEvent(QResizeEvent*) {
    place();
}

bool NullStatus::event(QEvent* event) {
    // No layout is installed here, so a visible child's updateGeometry() arrives as this event. It
    // also covers illustrations that are not an EmptyIllustration.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

// Stacks picture and label when their height fits, else sets them side by side. In a 400 x 400
// area, a 200 x 200 picture and a 120 x 24 label make a run of 240; of the 160 left, 60 go above,
// so the label starts at 276.
void NullStatus::place() {
    auto* label = static_cast<NullStatusLabel*>(label_);
    const QSize a = illustration_->sizeHint();
    const auto split = [this](int runHeight) {
        const int free = std::max(0, height() - runHeight);
        // Integer division rounds the upper share down, and content that is too high gets 0.
        return free * kStyle.spaceAbove / (kStyle.spaceAbove + kStyle.spaceBelow);
    };
    const QSize b = label->sizeWithin(width());
    const int runHeight = a.height() + kStyle.gap + b.height();
    if (runHeight <= height()) {
        // Placed as a one-line label would be, further lines below it: the
        // picture and the first baseline stay level with neighbouring states
        // whose labels take one line.
        const int oneLine = a.height() + kStyle.gap + label->sizeHint().height();
        // The second term keeps the last line inside. At height 270 with two lines of 24 the
        // one-line split gives 11, but the run of 264 leaves only 6, so the top is 6.
        const int top = std::min(split(oneLine), height() - runHeight);
        illustration_->setGeometry(QRect(QPoint((width() - a.width()) / 2, top), a));
        label_->setGeometry(QRect(QPoint((width() - b.width()) / 2, top + a.height() + kStyle.gap), b));
        return;
    }
    // Too low: the label continues in a column beside the picture.
    const QSize beside = label->sizeWithin(std::max(0, width() - a.width() - kStyle.gap));
    const int rowHeight = std::max(a.height(), beside.height());
    const int top = split(rowHeight);
    const int rowWidth = a.width() + kStyle.gap + beside.width();
    const int left = std::max(0, (width() - rowWidth) / 2);
    illustration_->setGeometry(QRect(QPoint(left, top + (rowHeight - a.height()) / 2), a));
    label_->setGeometry(
        QRect(QPoint(left + a.width() + kStyle.gap, top + (rowHeight - beside.height()) / 2), beside));
}

EmptyOrScrollList::EmptyOrScrollList(NullStatus* empty, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), empty_(empty) {
    // Added first, so it has index 0, which showEmpty() relies on, and is the page shown until
    // showEmpty(false) is called.
    stack_->addWidget(empty_);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    ScrollBehavior::apply(scroll, Qt::Vertical);
    auto* list = new QWidget;
    // The column must be installed before setWidget(), as QScrollArea requires; a layout added
    // later would leave the content invisible.
    rows_ = new QVBoxLayout(list);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turns it on
    stack_->addWidget(scroll);
}

void EmptyOrScrollList::showEmpty(bool empty) { stack_->setCurrentIndex(empty ? 0 : 1); }

NullStatus* EmptyOrScrollList::shownEmptyState() const {
    return stack_->currentWidget() == empty_ ? empty_ : nullptr;
}

}  // namespace tessarin
