/*
 * Builds list rows, headers and dividers, and groups them into sections and a scrolling view. Each
 * row puts its texts in a ListTile and the tile in a CommonCard, and presses travel back from the
 * card through lambdas to the callbacks the caller supplied. Corner rounding and dividers of a
 * DecorationListItem depend on scopes placed on widgets above it, so they are looked up when the
 * row is shown and when its position changes, not in the constructor. The press and check box
 * handlers only call out and leave the selection as it is; setSelected brings a new state in.
 */
#include "widgets/list_rows.h"

#include "common/format.h"
#include "common/layout.h"
#include "widgets/app_bar.h"
#include "widgets/scroll.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Clears the margins and spacing that the style would otherwise supply, so children sit flush. The
// host must not have a layout yet, since Qt refuses a second one.
QVBoxLayout* column(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QPainterPath cornersPath(const QRectF& r, RowCorners corners) {
    QPainterPath path;
    // Each radius is held to half the height so the top and bottom arcs cannot overlap: a radius
    // of 18 on a row 20 high becomes 10.
    const double t = std::min(corners.top, r.height() / 2);
    const double b = std::min(corners.bottom, r.height() / 2);
    path.moveTo(r.left() + t, r.top());
    path.lineTo(r.right() - t, r.top());
    // Qt counts angles anticlockwise, so the sweep of -90 runs clockwise with the outline. In a
    // rect 100 wide at the origin with t = 18, the line stops at (82, 0) and the arc ends at (100,
    // 18). With radius 0 the arc is skipped and the lines meet in a square corner.
    if (t > 0) path.arcTo(QRectF(r.right() - 2 * t, r.top(), 2 * t, 2 * t), 90, -90);
    path.lineTo(r.right(), r.bottom() - b);
    if (b > 0) path.arcTo(QRectF(r.right() - 2 * b, r.bottom() - 2 * b, 2 * b, 2 * b), 0, -90);
    path.lineTo(r.left() + b, r.bottom());
    if (b > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * b, 2 * b, 2 * b), 270, -90);
    path.lineTo(r.left(), r.top() + t);
    if (t > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * t, 2 * t), 180, -90);
    path.closeSubpath();
    return path;
}

// A widget holding one child edge to edge; scopes are placed on it.
QWidget* wrap(QWidget* child) {
    auto* host = new QWidget();
    column(host)->addWidget(child);
    return host;
}

}  // namespace

// --- ListHeader -------------------------------------------------------------------------

ListHeader::ListHeader(QString title, std::optional<QString> subtitle, QList<QWidget*> actions,
                       std::optional<QMarginsF> padding, QWidget* parent)
    : QWidget(parent), padding_(padding.value_or(listHeaderPadding())) {
    const Theme& theme = currentTheme();
    TextStyle titleStyle = theme.text.labelLarge;
    QColor titleColor = theme.colors.onSurfaceVariant;
    titleColor.setAlpha(204);
    titleStyle.color = titleColor;
    titleStyle.weight = 600;
    title_ = new TileText(std::move(title), titleStyle);
    auto* texts = new QWidget();
    auto* textColumn = column(texts);
    textColumn->addWidget(title_);
    if (subtitle) {
        TextStyle subStyle = theme.text.bodySmall;
        subStyle.color = theme.colors.outline;
        textColumn->addWidget(new TileText(*subtitle, subStyle));
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding_.toMargins());
    row->setSpacing(ListRowStyle::headerGap);
    // The stretch of 1 gives the texts all spare width, which pushes the actions to the far end.
    row->addWidget(texts, 1, Qt::AlignVCenter | Qt::AlignLeft);
    auto* actionRow = new QHBoxLayout();
    actionRow->setSpacing(0);
    for (QWidget* w : genActions(actions)) actionRow->addWidget(w);
    row->addLayout(actionRow);
}

// --- ListDivider ------------------------------------------------------------------------

ListDivider::ListDivider(double indent, QWidget* parent) : QWidget(parent), indent_(indent) {
    setFixedHeight(1);
    // The rule lies over the card in a DecorationListItem, so mouse events on that line must pass
    // through to the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ListDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The indent applies at both ends: at width 300 and indent 14 the rule runs from 14 to 286.
    // The colour is read at each paint, so a repaint picks up the current theme.
    painter.fillRect(QRectF(indent_, 0, width() - 2 * indent_, 1), currentTheme().colors.outlineVariant);
}

// --- DecorationListItem -----------------------------------------------------------------

DecorationListItem::DecorationListItem(QWidget* title, DecorationListItemOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    ListTileOptions tileOptions;
    // Only an absent option takes the default; an explicit zero padding or height is kept.
    tileOptions.padding = options_.padding.value_or(QMarginsF(16, 0, 16, 0));
    tileOptions.horizontalTitleGap = options_.horizontalTitleGap;
    tileOptions.minVerticalPadding =
        options_.minVerticalPadding.value_or(ListRowStyle::decorationMinVerticalPadding);
    tileOptions.minHeight = options_.minHeight.value_or(ListRowStyle::decorationMinHeight);
    tile_ = new ListTile(title, options_.subtitle, tileOptions);
    tile_->setLeading(options_.leading);
    tile_->setTrailing(options_.trailing);

    CommonCardOptions card;
    card.type = CommonCardType::filled;
    card.selected = options_.selected.value_or(false);
    card.danger = options_.danger;
    card.padding = QMarginsF();
    card.enterAnimation = false;
    // The corners are asked for each time the card needs its outline, so a change of position
    // needs only a repaint and no new card.
    card.shape = [this](const QRectF& r) { return cornersPath(r, corners()); };
    if (options_.onPressed) card.onPressed = [this] { press(); };
    card_ = new CommonCard(tile_, std::move(card));
    column(this)->addWidget(card_);
    // The divider is a direct child outside the layout, which is why resizeEvent has to place it
    // by hand.
    divider_ = new ListDivider(ListRowStyle::dividerIndent, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool DecorationListItem::isDragged() const {
    return ProxyDecoratorProvider::find(this) != nullptr;
}

// Danger and dragging win over position. A lone row in generateSectionV3 is startAndEnd and so has
// no divider, while the first of several is start and keeps its own.
bool DecorationListItem::showsDivider() const {
    if (options_.danger || isDragged()) return false;
    const auto position = ItemPositionProvider::of(this);
    const bool ends = position == ItemPosition::end || position == ItemPosition::startAndEnd;
    return !ends;
}

void DecorationListItem::press() {
    // Both conditions are tested here because press() is public and can be called without going
    // through the card; calling an empty std::function would throw.
    if (isDragged() || !options_.onPressed) return;
    options_.onPressed();
}

void DecorationListItem::setSelected(bool selected) {
    options_.selected = selected;
    card_->setSelected(selected);
}

// Brings everything that depends on the surrounding scopes up to date. The divider is raised so
// the card does not cover it, and resizeEvent is called directly because a scope change brings no
// resize; its argument is unused, so null is fine. The final update redraws the corners, which can
// change while the size stays the same.
void DecorationListItem::refresh() {
    card_->setAttribute(Qt::WA_TransparentForMouseEvents, isDragged());
    divider_->setVisible(showsDivider());
    divider_->raise();
    resizeEvent(nullptr);
    card_->update();
}

void DecorationListItem::showEvent(QShowEvent*) {
    // Registration waits for the first show because the row is built before it is put under the
    // host that carries its position. The flag keeps later shows from registering again, while
    // refresh still runs on every show and so also notices a drag scope, for which no callback is
    // registered here.
    if (!dependsOnPosition_) {
        dependsOnPosition_ = true;
        ItemPositionProvider::depend(this, [this] { refresh(); });
    }
    refresh();
}

void DecorationListItem::resizeEvent(QResizeEvent*) {
    // The divider takes no height of its own: it lies on the row's last line.
    divider_->setGeometry(0, height() - 1, width(), 1);
}

// --- SelectedDecorationListItem ---------------------------------------------------------

SelectedDecorationListItem::SelectedDecorationListItem(QWidget* title, Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    checkBox_ = new CommonCheckBox(options_.selected);
    // The requested value is dropped: onSelected takes no argument, so its owner decides what the
    // new selection is.
    connect(checkBox_, &CommonCheckBox::valueRequested, this, [this](bool) {
        if (options_.onSelected) options_.onSelected();
    });
    DecorationListItemOptions row;
    row.subtitle = options_.subtitle;
    row.trailing = checkBox_;
    row.selected = options_.selected;
    row.horizontalTitleGap = options_.horizontalTitleGap;
    row.padding = QMarginsF(16, 0, 0, 0);
    row.minVerticalPadding = options_.minVerticalPadding;
    row.minHeight = options_.minHeight;
    row.danger = options_.danger;
    // The mode is read from options_ at the time of the press. While selecting, a missing
    // onSelected means the press does nothing; it does not fall through to onPressed.
    row.onPressed = [this] {
        if (options_.selecting) {
            if (options_.onSelected) options_.onSelected();
        } else if (options_.onPressed) {
            options_.onPressed();
        }
    };
    row_ = new DecorationListItem(title, std::move(row));
    column(this)->addWidget(row_);
}

// --- CommonSelectedListItem -------------------------------------------------------------

CommonSelectedListItem::CommonSelectedListItem(bool selected, QString title, std::function<void()> onSelected,
                                               std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent) {
    checkBox_ = new CommonCheckBox(selected);
    checkBox_->setTapTargetSize({ListRowStyle::selectedCheckBox, ListRowStyle::selectedCheckBox});
    // The callback is captured by copy because this class keeps no options of its own.
    connect(checkBox_, &CommonCheckBox::valueRequested, this, [onSelected](bool) {
        if (onSelected) onSelected();
    });
    ListTileOptions tileOptions;
    tileOptions.padding = QMarginsF(16, 0, 16, 0);
    tileOptions.minVerticalPadding = 12;
    // The minimum follows the theme's text size: a line height of 20 would give 52.
    tileOptions.minHeight = currentTheme().text.bodyMedium.lineHeight + 32;
    TextStyle titleStyle = currentTheme().text.bodyLarge;
    tile_ = new ListTile(new TileText(std::move(title), titleStyle), nullptr, tileOptions);
    tile_->setTrailing(checkBox_);
    CommonCardOptions card;
    card.type = CommonCardType::filled;
    card.radius = ListRowStyle::selectedCardRadius;
    card.selected = selected;
    card.animateColor = true;
    card.onPressed = std::move(onPressed);
    // The card gets a handler even when the caller passes none, unlike DecorationListItem, which
    // leaves it unset. The test is on card.onPressed because the parameter has already been moved
    // from.
    if (!card.onPressed) card.onPressed = [] {};
    card_ = new CommonCard(tile_, std::move(card));
    auto* layout = column(this);
    // Replaces the zero margins set by column(). The margin belongs to the row itself, so two rows
    // stacked without spacing show 8 between their cards.
    layout->setContentsMargins(ListRowStyle::selectedMargin.toMargins());
    layout->addWidget(card_);
}

void CommonSelectedListItem::setSelected(bool selected) {
    // The check box and the card hold the selection separately, so both must be set or they would
    // disagree.
    checkBox_->setValue(selected);
    card_->setSelected(selected);
}

// --- section builders -------------------------------------------------------------------

std::vector<QWidget*> generateSection(const std::vector<QWidget*>& items, std::optional<QString> title,
                                      bool isFirst) {
    // The result is a flat list whose new headers and dividers have no parent yet; the caller has
    // to put them in a layout. Three items with a title give six entries: the header, three rows
    // and two dividers.
    std::vector<QWidget*> out;
    if (items.empty()) return out;
    if (title) {
        QMarginsF padding = listHeaderPadding();
        // Only the top margin changes for a first section, and only when there is a title to carry
        // it.
        if (isFirst) padding.setTop(NumExt::ap(ListRowStyle::isFirstTopPadding));
        out.push_back(new ListHeader(*title, std::nullopt, {}, padding));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(new ListDivider());
        out.push_back(items[i]);
    }
    return out;
}

QWidget* generateSectionV2(const std::vector<QWidget*>& items, const QString& title) {
    auto* section = new QWidget();
    auto* layout = column(section);
    // Without items the header is left out, but the section still comes back with an empty block,
    // never as null.
    if (!items.empty()) layout->addWidget(new ListHeader(title));
    auto* block = new QWidget();
    auto* blockLayout = column(block);
    blockLayout->setSpacing(ListRowStyle::sectionV2Gap);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == items.size();
        CommonCardOptions card;
        card.type = CommonCardType::filled;
        card.radius = 0;
        // The block's 18 round the outer corners, each card's own 4 the inner ones.
        card.shape = [first, last](const QRectF& r) {
            // Three cards get top and bottom radii of 18 and 4, 4 and 4, then 4 and 18; a single
            // card is both first and last and gets 18 twice. The flags are captured by value
            // because the outline is drawn after the loop has ended.
            return cornersPath(r, {first ? ListRowStyle::sectionV2Radius : ListRowStyle::sectionV2ItemRadius,
                                   last ? ListRowStyle::sectionV2Radius : ListRowStyle::sectionV2ItemRadius});
        };
        blockLayout->addWidget(new CommonCard(items[i], std::move(card)));
    }
    layout->addWidget(block);
    return section;
}

QWidget* generateSectionV3(const std::vector<QWidget*>& items, const QString& title) {
    auto* section = new QWidget();
    auto* layout = column(section);
    if (items.empty()) return section;
    layout->addWidget(new ListHeader(title));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::optional<ItemPosition> position;
        // The single row is tested first, since index 0 would otherwise make it a mere start and
        // leave its bottom square. Rows in between get no position and are added without a host.
        if (items.size() == 1) position = ItemPosition::startAndEnd;
        else if (i == 0) position = ItemPosition::start;
        else if (i + 1 == items.size()) position = ItemPosition::end;
        if (!position) {
            layout->addWidget(items[i]);
            continue;
        }
        // The position is placed on an extra host around the row, where the row finds it by
        // looking upwards.
        QWidget* host = wrap(items[i]);
        ItemPositionProvider::place(host, *position);
        layout->addWidget(host);
    }
    return section;
}

QScrollArea* generateListView(const std::vector<QWidget*>& items) {
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body follows the viewport's width, so rows fill it and need no horizontal scrolling.
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget();
    body->setAutoFillBackground(false);
    auto* layout = column(body);
    layout->setContentsMargins(0, 0, 0, ListRowStyle::listBottomPadding);
    for (QWidget* item : items) layout->addWidget(item);
    // Takes up the surplus height when the rows are shorter than the viewport, keeping them at the
    // top.
    layout->addStretch(1);
    area->setWidget(body);
    // Set again because QScrollArea::setWidget turns background filling on for the widget it
    // receives.
    body->setAutoFillBackground(false);
    ScrollBehavior::apply(area, Qt::Vertical);
    return area;
}

}  // namespace tessarin
