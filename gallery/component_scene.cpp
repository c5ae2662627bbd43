/*
 * Builds one page of animated and stock widgets, lets it settle, then changes the animated ones at
 * the same instant and stops `phase` later, so a single picture shows them all at the same point
 * of their motion. The scene function therefore runs in two halves: the first creates each widget
 * in its starting state and keeps a pointer to it, the second uses those pointers to start the
 * changes. The small helpers give each sample a fixed place, so motion in one does not push the
 * others about.
 */
#include "gallery_parts.h"
#include "scenes.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/dismissible.h"
#include "widgets/effect.h"
#include "widgets/icons.h"
#include "widgets/loading.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/switchers.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

using namespace std::chrono_literals;

// A list row painted by its place in its section.
class DemoRow final : public QWidget {
public:
    DemoRow(QString icon, QString title, QString subtitle, QWidget* parent = nullptr)
        : QWidget(parent), icon_(std::move(icon)), title_(std::move(title)), subtitle_(std::move(subtitle)) {
        // The width may grow past the hint, while the height stays at the hint's 64.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return {320, 64}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& t = currentTheme();
        // The place is recorded on the widget wrapped around the row, not on the row itself, and
        // is asked for at each paint, so a row need not be told when it moves within its section.
        const RowCorners corners = rowCorners(this);
        const QRectF r(rect());
        QPainterPath shape;
        // This plain shape, with a radius of 4, is kept only when both radii are 0; otherwise the
        // path below replaces it.
        shape.addRoundedRect(r, 4, 4);
        if (corners.top > 0 || corners.bottom > 0) {
            shape = QPainterPath();
            // Each radius is capped at half the height, so the upper and lower arcs on one side
            // cannot overlap. In a row 64 high, a radius of 40 becomes 32.
            const double top = std::min(corners.top, r.height() / 2), bottom = std::min(corners.bottom, r.height() / 2);
            shape.moveTo(r.left(), r.top() + top);
            // The outline runs clockwise from the left edge. Qt measures angles anticlockwise from
            // three o'clock, so each corner sweeps by -90: this one goes from 180, the left, to
            // 90, the top. A radius of 0 gives an empty rectangle, which adds no arc and leaves a
            // square corner.
            shape.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
            shape.lineTo(r.right() - top, r.top());
            shape.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
            shape.lineTo(r.right(), r.bottom() - bottom);
            shape.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
            shape.lineTo(r.left() + bottom, r.bottom());
            shape.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
            shape.closeSubpath();
        }
        // A provider is found only when the row sits inside a proxy decorator, which is how the
        // lifted copy gets its tint without a flag of its own.
        const bool dragged = ProxyDecoratorProvider::find(this) != nullptr;
        painter.fillPath(shape, dragged ? stateLayer(t.colors.surfaceContainerHighest, t.colors.onSurface,
                                                     StateLayerTokens::dragged)
                                        : t.colors.surfaceContainerHighest);
        MaterialIcons::paint(painter, QRectF(SpacingTokens::l, (height() - 24) / 2.0, 24, 24), icon_,
                             t.colors.onSurfaceVariant);
        // Left padding, the 24 pixel icon and a gap. The text widths below subtract the same
        // padding again on the right. The title takes 10 to 34 and the subtitle 34 to 54, leaving
        // 10 pixels above and below in a row 64 high.
        const double x = SpacingTokens::l + 24 + SpacingTokens::l;
        painter.setPen(t.colors.onSurface);
        painter.setFont(t.text.bodyLarge.font());
        painter.drawText(QRectF(x, 10, width() - x - SpacingTokens::l, 24), Qt::AlignLeft | Qt::AlignVCenter, title_);
        painter.setPen(t.colors.onSurfaceVariant);
        painter.setFont(t.text.bodyMedium.font());
        painter.drawText(QRectF(x, 34, width() - x - SpacingTokens::l, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
    }

private:
    QString icon_, title_, subtitle_;
};

// An icon button face used inside the rotation switcher.
class IconFace final : public QWidget {
public:
    explicit IconFace(QString icon, QWidget* parent = nullptr) : QWidget(parent), icon_(std::move(icon)) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& c = currentTheme().colors;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.secondaryContainer);
        painter.drawEllipse(QRectF(rect()));
        // An inset of 8 centres the icon: 8 + 24 + 8 is the fixed size of 40.
        MaterialIcons::paint(painter, QRectF(8, 8, 24, 24), icon_, c.onSecondaryContainer);
    }

private:
    QString icon_;
};

// Returns a function instead of a colour, so the colour is looked up in whichever scheme is passed
// in later and is not tied to the theme at build time.
auto role(QColor ColorScheme::*member) {
    return [member](const ColorScheme& c) { return c.*member; };
}

QWidget* row(std::initializer_list<QWidget*> items, int spacing = SpacingTokens::xl) {
    auto* box = new QWidget();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Aligned to the top, so a short item is not stretched to the height of the tallest one. The
    // stretch after the loop keeps the items together on the left.
    for (auto* item : items) layout->addWidget(item, 0, Qt::AlignTop);
    layout->addStretch();
    return box;
}

// A fixed-size frame so a switcher's motion has room and does not move the layout.
QWidget* stage(QWidget* content, QSize size) {
    auto* frame = new QWidget();
    frame->setFixedSize(size);
    // No layout is used here, so the content must be given its parent and its geometry by hand. In
    // return its size hint cannot alter the frame.
    content->setParent(frame);
    content->setGeometry(QRect(QPoint(0, 0), size));
    return frame;
}

QWidget* menuPanel(const QStringList& entries) {
    auto* panel = new QWidget();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, SpacingTokens::s, 0, SpacingTokens::s);
    layout->setSpacing(0);
    for (const auto& entry : entries)
        layout->addWidget(new Text(entry, currentTheme().text.bodyLarge, role(&ColorScheme::onSurface)));
    // This relies on every item in the layout being a widget. For a spacer or a stretch, widget()
    // returns null and the call on it would crash.
    for (int i = 0; i < layout->count(); ++i) layout->itemAt(i)->widget()->setContentsMargins(SpacingTokens::m, 0, 0, 0);
    return panel;
}

}  // namespace

QWidget* buildComponentScene(const SceneContext& context, std::chrono::milliseconds phase) {
    auto* page = new Page();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    layout->setSpacing(SpacingTokens::l);
    layout->addWidget(new Text(QStringLiteral("Animated components"), currentTheme().text.headlineSmall,
                               role(&ColorScheme::onSurface)));

    // Switchers.
    auto* fade = new FadeBox();
    auto* fadeScale = new FadeScaleBox(Qt::AlignRight | Qt::AlignVCenter);
    auto* rotation = new FadeRotationScaleBox();
    auto* through = new FadeThroughBox();
    // The first children go in under the key "a" and their replacements under "b", so each box can
    // tell the new child from the old one.
    fade->setChild(new Pill(QStringLiteral("Loading"), role(&ColorScheme::surfaceContainerHighest), role(&ColorScheme::onSurface)), "a");
    fadeScale->setChild(new Pill(QStringLiteral("Connect"), role(&ColorScheme::primary), role(&ColorScheme::onPrimary)), "a");
    rotation->setChild(new IconFace(IconNames::edit), "a");
    through->setChild(new Pill(QStringLiteral("128 ms"), role(&ColorScheme::tertiaryContainer), role(&ColorScheme::onTertiaryContainer)), "a");
    layout->addWidget(new Section(
        QStringLiteral("Switchers"),
        row({captioned(stage(fade, {140, 40}), QStringLiteral("FadeBox")),
             captioned(stage(fadeScale, {140, 40}), QStringLiteral("FadeScaleBox")),
             captioned(stage(rotation, {140, 40}), QStringLiteral("FadeRotationScaleBox")),
             captioned(stage(through, {140, 40}), QStringLiteral("FadeThroughBox"))})));

    // Cross slide and first appearance.
    auto* slide = new AnimatedCrossSlide(menuPanel({QStringLiteral("Copy link"), QStringLiteral("Share"), QStringLiteral("More ›")}),
                                         menuPanel({QStringLiteral("‹ Back"), QStringLiteral("Export as YAML"),
                                                    QStringLiteral("Export as JSON"), QStringLiteral("Print")}),
                                         CrossSlideState::showFirst);
    auto* slideFrame = new QWidget();
    slideFrame->setFixedWidth(200);
    auto* slideLayout = new QVBoxLayout(slideFrame);
    slideLayout->setContentsMargins(0, 0, 0, 0);
    slideLayout->addWidget(slide);
    // The panels have three and four entries and so differ in height; the stretch takes up the
    // difference and keeps the slide at the top of its frame.
    slideLayout->addStretch();
    // Left empty for now. It reserves 160 by 40 in the layout, so the box created in it after the
    // settling pause does not shift its neighbours.
    auto* enterHolder = new QWidget();
    enterHolder->setFixedSize(160, 40);
    layout->addWidget(new Section(QStringLiteral("Cross slide and first appearance"),
                                  row({captioned(slideFrame, QStringLiteral("AnimatedCrossSlide")),
                                       captioned(enterHolder, QStringLiteral("FadeScaleEnterBox"))})));

    // Rows of a section; one is dismissed.
    auto* rows = new QWidget();
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    const ItemPosition positions[] = {ItemPosition::start, ItemPosition::middle, ItemPosition::end};
    const char* titles[] = {"Home Wi-Fi", "Office", "Travel"};
    std::vector<ExternalDismissible*> dismissibles;
    for (int i = 0; i < 3; ++i) {
        auto* demo = new DemoRow(QStringLiteral("bolt"), QString::fromLatin1(titles[i]),
                                 QStringLiteral("Updated 3 minutes ago"));
        // Only the middle row, index 1, is dismissed later, so its effect is the one seen in
        // motion; the outer rows stay as they are.
        auto* item = new ExternalDismissible(demo, i == 1 ? ExternalDismissibleEffect::normal
                                                          : ExternalDismissibleEffect::resize);
        // The place goes on the wrapper, and DemoRow picks its corners by it when it paints.
        ItemPositionProvider::place(item, positions[i]);
        rowsLayout->addWidget(item);
        dismissibles.push_back(item);
    }
    rows->setFixedWidth(360);
    // Owned by the page, so it lives as long as the decorator that follows it. It does not run
    // until forward() is called in the second half.
    auto* dragDrive = new AnimationController(200ms, page);
    auto* dragged = commonProxyDecorator(new DemoRow(QStringLiteral("drag_indicator"), QStringLiteral("Dragged copy"),
                                                     QStringLiteral("Lifted to 102 %")),
                                         dragDrive);
    // A copy on its own is both the first and the last row.
    ItemPositionProvider::place(dragged, ItemPosition::startAndEnd);
    dragged->setFixedSize(300, 64);
    layout->addWidget(new Section(QStringLiteral("Rows"), row({captioned(rows, QStringLiteral("ExternalDismissible")),
                                                               captioned(stage(dragged, {300, 64}), QStringLiteral("commonProxyDecorator"))})));

    // Small components.
    auto* collapsed = new CommonExpandIcon(false);
    // Starts out like the collapsed icon and is expanded after the pause, so it can be compared
    // with the two end states on either side of it.
    auto* turning = new CommonExpandIcon(false);
    auto* expanded = new CommonExpandIcon(true);
    auto* small = new CommonCircleLoading();
    small->setFixedSize(32, 32);
    auto* big = new CommonCircleLoading();
    big->setFixedSize(64, 64);
    layout->addWidget(new Section(QStringLiteral("Small components"),
                                  row({captioned(collapsed, QStringLiteral("collapsed")),
                                       captioned(turning, QStringLiteral("turning")),
                                       captioned(expanded, QStringLiteral("expanded")),
                                       captioned(small, QStringLiteral("loading 32")),
                                       captioned(big, QStringLiteral("loading 64"))})));

    // Stock widgets in the tokens.
    auto* list = new QListWidget();
    // Forty entries in a height of 120 would have 3 pixels each, so the list has to scroll and its
    // thumb has something to show.
    for (int i = 1; i <= 40; ++i) list->addItem(QStringLiteral("Connection %1").arg(i));
    list->setFixedSize(240, 120);
    ScrollBehavior::apply(list, Qt::Vertical, {.thumbAlwaysVisible = true});
    auto* button = new QPushButton(QStringLiteral("Update profile"));
    auto* field = new QLineEdit();
    field->setPlaceholderText(QStringLiteral("Search proxies"));
    field->setFixedWidth(220);
    field->setMinimumHeight(40);
    button->setMinimumHeight(40);
    layout->addWidget(new Section(QStringLiteral("Stock widgets"), row({list, button, field})));
    layout->addStretch();

    // Let everything settle, then change it all and stop `phase` later.
    page->resize(1000, 1000);
    // Takes the size from the layout's hint, so the 1000 by 1000 above is only a starting point
    // and not the final size.
    page->adjustSize();
    context.advance(600ms);
    // From here to the last advance no time passes, so all the changes share one starting instant.
    // An advance put in between would set the widgets out of step.
    fade->setChild(new Pill(QStringLiteral("Ready"), role(&ColorScheme::secondaryContainer), role(&ColorScheme::onSecondaryContainer)), "b");
    fadeScale->setChild(new Pill(QStringLiteral("Disconnect"), role(&ColorScheme::errorContainer), role(&ColorScheme::onErrorContainer)), "b");
    rotation->setChild(new IconFace(IconNames::check), "b");
    through->setChild(new Pill(QStringLiteral("Timeout"), role(&ColorScheme::errorContainer), role(&ColorScheme::onErrorContainer)), "b");
    slide->setCrossSlideState(CrossSlideState::showSecond);
    dismissibles[1]->setDismiss(true);
    turning->setExpanded(true);
    // The controller lasts 200 ms: a `phase` of 100 ms catches it halfway through its time, and
    // one of 200 ms or more finds it finished.
    dragDrive->forward();
    // Created only now because it animates its own first appearance, which would be over if it had
    // been built before the pause.
    auto* enter = new FadeScaleEnterBox(new Pill(QStringLiteral("New card"), role(&ColorScheme::primaryContainer),
                                                 role(&ColorScheme::onPrimaryContainer)),
                                        enterHolder);
    enter->setGeometry(0, 0, 160, 40);
    // Qt leaves a child hidden when it is added to a parent that is already visible, so it is
    // shown explicitly.
    enter->show();
    context.advance(phase);
    return page;
}

}  // namespace tessarin::gallery
