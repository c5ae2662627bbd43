/*
 * Draws connection rows in a list view, handles taps and sideways scrolling on them, and opens a
 * sheet with one connection's details. A list arrives as TrackerInfosRows, a shared snapshot with
 * the filtered rows made from it, goes through TrackerInfosList into TrackerInfosModel, and is
 * painted by TrackerInfoDelegate straight from the model. The delegate's rectangle functions serve
 * both painting and hit testing, so a tap lands on what is drawn. Chip offsets are kept by
 * connection id, not by row, and so stay with their connection when the rows change.
 */
#include "views/connections/tracker_info_item.h"

#include "common/format.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "models/date_ext.h"
#include "pages/sheet.h"
#include "views/live_list.h"
#include "widgets/app_bar.h"
#include "widgets/chip.h"
#include "widgets/icons.h"
#include "widgets/null_status.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace tessarin {
namespace {

QString trackerText(const std::string& text) { return QString::fromStdString(text); }

// Row and sheet text follow the user's text scale.
QFont trackerFont(const TextStyle& style) { return style.font(TextScale::current()); }

int trackerLineHeight(const TextStyle& style) { return QFontMetrics(trackerFont(style)).height(); }

// For widgets that take a TextStyle instead of a font: at a scale of 1.5 a size of 12 becomes 18.
// The result must not go through trackerFont as well, which applies the scale itself.
TextStyle trackerScaled(TextStyle style) {
    const double scale = TextScale::current();
    style.size *= scale;
    style.lineHeight *= scale;
    return style;
}

QString trackerTraffic(std::int64_t bytes) { return trackerText(TrafficShowExt::show(NumExt::traffic(double(bytes)))); }

constexpr int kTrackerChipExtra = 20;  // the chips line: one line of body-small and this
constexpr double kTrackerChipRadius = 8;
constexpr int kDetailInset = 12;
constexpr int kDetailSpacing = 16;
constexpr int kDetailChipsGap = 20;
constexpr int kDetailChipSpacing = 8;

}  // namespace

// Compares place by place, so order counts: a, b against b, a is false. True means the same
// connections in the same rows, whatever their figures.
bool TrackerInfosRows::sameIds(const TrackerInfosRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        if (at(i).id != other.at(i).id) return false;
    }
    return true;
}

TrackerInfosRows TrackerInfosRows::of(TrackerInfosSnapshot all, const std::vector<std::string>& keywords,
                                      const std::string& query, bool newestFirst) {
    TrackerInfosRows out;
    // A null snapshot is taken as an empty list, so that it can be dereferenced below.
    if (!all) all = std::make_shared<const std::vector<TrackerInfo>>();
    out.rows = TrackerInfosState::rowsOf(*all, keywords, query);
    if (newestFirst) std::reverse(out.rows.begin(), out.rows.end());
    // Moved only now, after rowsOf has read the list through it.
    out.all = std::move(all);
    return out;
}

void releaseOnWorker(TrackerInfosSnapshot snapshot) {
    // The parameter is itself one holder, so a count above 1 means the list lives on elsewhere and
    // nothing would be freed here. Short lists are freed on return: 999 entries on this thread,
    // 1000 on the pool.
    if (!snapshot || snapshot.use_count() > 1 || snapshot->size() < 1000) return;
    // The move makes the task the last holder, so the entries are destroyed on the worker and not
    // on the thread that called.
    QThreadPool::globalInstance()->start([kept = std::move(snapshot)]() mutable { kept.reset(); });
}

TrackerInfosModel::~TrackerInfosModel() { releaseOnWorker(std::move(rows_.all)); }

// Takes the list unfiltered and in its given order: no keywords, no query, not reversed.
void TrackerInfosModel::setInfos(std::vector<TrackerInfo> infos) {
    setRows(TrackerInfosRows::of(std::make_shared<const std::vector<TrackerInfo>>(std::move(infos)), {}, {}, false));
}

// Swaps the rows with as little disturbance to the view as possible. Other ids, or another order,
// reset the model, while the same ids only announce new data, which leaves the view's scroll
// position alone.
void TrackerInfosModel::setRows(TrackerInfosRows rows) {
    if (!rows.all) rows.all = std::make_shared<const std::vector<TrackerInfo>>();
    // Keeps the old list alive across the swap; without it the assignment to rows_ could destroy a
    // long list on this thread.
    TrackerInfosSnapshot old = rows_.all;
    if (!rows_.all || !rows.sameIds(rows_)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    } else {
        // Only the figures of rows already shown changed: repainted where seen.
        rows_ = std::move(rows);
        // With no rows the last index would be row -1, so nothing is announced.
        if (!rows_.rows.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
    }
    releaseOnWorker(std::move(old));
}

std::vector<TrackerInfo> TrackerInfosModel::infos() const {
    std::vector<TrackerInfo> out;
    out.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) out.push_back(rows_.at(i));
    return out;
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int TrackerInfosModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TrackerInfosModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    // Plain text for whoever asks the model through its roles; the delegate does not use it and
    // reads the whole entry with at().
    if (role == Qt::DisplayRole) return trackerText(at(index.row()).desc());
    return {};
}

// The same for each row, whether or not it has chips. The sum has to agree with paint, which
// places the two text lines from the top, and with chipsLine, which measures from the bottom;
// change them together.
int TrackerInfoDelegate::rowHeight() {
    const Theme& theme = currentTheme();
    return 2 * (kVertical + kTilePadding) + trackerLineHeight(theme.text.bodyLarge) + kSourceGap +
           trackerLineHeight(theme.text.bodyMedium) + kChipsGap + trackerLineHeight(theme.text.bodySmall) + kTrackerChipExtra;
}

// Measured up from the row's bottom edge. QRect::bottom() is the last pixel inside, hence the + 1:
// with bottom at 89 and a height of 36 the line starts at 54 and covers 54 to 89.
QRect TrackerInfoDelegate::chipsLine(const QRect& row) {
    const int height = trackerLineHeight(currentTheme().text.bodySmall) + kTrackerChipExtra;
    const int bottom = row.bottom() - kVertical - kTilePadding;
    return {row.left() + kHorizontal, bottom - height + 1, row.width() - 2 * kHorizontal, height};
}

// Without a block button the rectangle is empty and contains no point, so hit tests fail by
// themselves.
QRect TrackerInfoDelegate::blockRect(const QRect& row) const {
    if (!block_) return {};
    const QRect line = chipsLine(row);
    return {line.right() - kBlockSize + 1, line.center().y() - kBlockSize / 2, kBlockSize, kBlockSize};
}

// The part of the chips line left of the block button. For a line from 16 to 383, a button 40 wide
// and a gap of 8, the button starts at 344, right is 336 and the area is 320 wide. A row too
// narrow for both gets a width of 0, not a negative one.
QRect TrackerInfoDelegate::chipsArea(const QRect& row) const {
    const QRect line = chipsLine(row);
    const int right = block_ ? blockRect(row).left() - kTrailingGap : line.right() + 1;
    return {line.left(), line.top(), std::max(0, right - line.left()), line.height()};
}

// Places the chips already shifted by the connection's scroll offset, so a rectangle may lie
// partly or wholly outside chipsArea; callers clip or test against that area. The widths must be
// worked out as in chipsOverflow, or the last chip could not be scrolled fully into view.
std::vector<std::pair<QRect, std::string>> TrackerInfoDelegate::chipRects(const QRect& row, const TrackerInfo& info) const {
    const QRect area = chipsArea(row);
    const QFontMetrics metrics(trackerFont(currentTheme().text.bodySmall));
    std::vector<std::pair<QRect, std::string>> out;
    // The chips line scrolls sideways: every chip has its place, the ones
    // past the edges are clipped away.
    int x = area.left() - chipsOffset(info.id);
    for (const auto& name : info.chains) {
        const int width = metrics.horizontalAdvance(trackerText(name)) + 2 * kChipPadding;
        out.emplace_back(QRect(x, area.top(), width, area.height()), name);
        x += width + kChipSpacing;
    }
    return out;
}

// How far the chips can scroll. Chips of 50 and 70 with a spacing of 8 take 128; in an area of 100
// that leaves 28, and in one of 200 it is 0.
int TrackerInfoDelegate::chipsOverflow(const QRect& row, const TrackerInfo& info) const {
    const QFontMetrics metrics(trackerFont(currentTheme().text.bodySmall));
    int width = 0;
    for (const auto& name : info.chains) {
        if (width > 0) width += kChipSpacing;
        width += metrics.horizontalAdvance(trackerText(name)) + 2 * kChipPadding;
    }
    return std::max(0, width - chipsArea(row).width());
}

int TrackerInfoDelegate::chipsOffset(const std::string& id) const {
    const auto it = chipOffsets_.find(id);
    return it == chipOffsets_.end() ? 0 : it->second;
}

// Moves the offset by a distance, positive towards the later chips, and tells whether a repaint is
// needed. With an overflow of 28, a step of 30 from 20 stops at 28 and returns true; the next step
// the same way returns false.
bool TrackerInfoDelegate::scrollChips(const QRect& row, const TrackerInfo& info, int by) {
    const int before = chipsOffset(info.id);
    const int next = std::clamp(before + by, 0, chipsOverflow(row, info));
    if (next == before) return false;
    // chipsOffset reads a missing id as 0, so a line back at its start needs no entry.
    if (next == 0) chipOffsets_.erase(info.id);
    else chipOffsets_[info.id] = next;
    return true;
}

// Joins time, process and traffic with dots. An unknown process is left out together with its
// separator, so two dots never meet.
QString TrackerInfoDelegate::sourceText(const TrackerInfo& info) {
    QString text = trackerText(DateTimeExtension::getLastUpdateTimeDesc(info.start)) + QStringLiteral(" · ");
    const std::string process = info.progressText();
    if (!process.empty()) text += trackerText(process) + QStringLiteral(" · ");
    return text + trackerText(Traffic{double(info.upload), double(info.download)}.desc());
}

QSize TrackerInfoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

void TrackerInfoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Theme& theme = currentTheme();
    const TrackerInfo& info = model_.at(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        QColor layer = theme.colors.onSurface;
        layer.setAlphaF(StateLayerTokens::hover);
        painter->fillRect(option.rect, layer);
    }
    const int left = option.rect.left() + kHorizontal;
    const int width = option.rect.width() - 2 * kHorizontal;
    // The top of the next text; the lambda below moves it down by each line's height, in the order
    // in which rowHeight adds them up.
    int y = option.rect.top() + kVertical + kTilePadding;
    // The texts come from the drawn-text cache: a poll gives the rows in
    // view the same texts again, and shaping them anew on every repaint made
    // each poll's frame the longest the UI thread spent.
    const auto line = [&](const TextStyle& style, const QColor& color, const QString& text) {
        const QFont font = trackerFont(style);
        const int height = QFontMetrics(font).height();
        painter->setPen(color);
        drawLimitedText(*painter, QRectF(left, y, width, height), text, font, height, 1, true);
        y += height;
    };
    line(theme.text.bodyLarge, theme.colors.onSurface, trackerText(info.desc()));
    y += kSourceGap;
    line(theme.text.bodyMedium, theme.colors.onSurfaceVariant, sourceText(info));

    const QFont chipFont = trackerFont(theme.text.bodySmall);
    const int chipLine = QFontMetrics(chipFont).height();
    const QRect chipsClip = chipsArea(option.rect);
    // A second save just for the clip: the block icon lies outside the chips area and would be cut
    // away if the clip were still set.
    painter->save();
    painter->setClipRect(chipsClip);
    for (const auto& [rect, name] : chipRects(option.rect, info)) {
        if (!rect.intersects(chipsClip)) continue;
        QPainterPath outline;
        // Half a pixel inwards on each side, so that the outline, 1 px wide and centred on its
        // path, falls on whole pixels inside the chip.
        outline.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kTrackerChipRadius, kTrackerChipRadius);
        painter->setPen(QPen(theme.colors.outlineVariant, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
        painter->setPen(theme.colors.onSurfaceVariant);
        // The chip is the text's advance plus its padding on both sides; a
        // pixel to spare keeps a fractional advance on one line.
        const QRectF text(rect.left() + kChipPadding, rect.top() + (rect.height() - chipLine) / 2.0,
                          rect.width() - 2 * kChipPadding + 1, chipLine);
        // The chip is 20 px taller than its text line (kTrackerChipExtra), so the text rectangle
        // starts 10 px below the chip's top.
        drawLimitedText(*painter, text, trackerText(name), chipFont, chipLine, 1, false);
    }
    painter->restore();
    if (block_) MaterialIcons::paint(*painter, blockRect(option.rect), QStringLiteral("block"), theme.colors.onSurfaceVariant);
    painter->restore();
}

// Builds the label and value pairs in display order. Optional fields are left out when empty,
// while time, network, rule and traffic are listed in any case.
std::vector<std::pair<QString, QString>> TrackerInfoDetailView::rows(const TrackerInfo& info) {
    const AppLocalizations& t = currentAppLocalizations();
    const Metadata& m = info.metadata;
    std::vector<std::pair<QString, QString>> out;
    const auto add = [&](bool shown, const QString& label, const QString& value) {
        if (shown) out.emplace_back(label, value);
    };
    const auto withPort = [](const std::string& ip, const std::string& port) {
        return trackerText(port.empty() ? ip : ip + ":" + port);
    };
    const std::string process = info.progressText();
    std::string geo;
    // Joined with single spaces: "a" and "b" give "a b", and an empty list leaves geo empty, which
    // hides the row.
    for (const auto& g : m.destinationGeoIP) geo += (geo.empty() ? "" : " ") + g;
    // Cuts the text after 19 characters; a shorter one is kept whole.
    add(true, t.creationTime(), trackerText(info.start.toString().substr(0, 19)));
    add(!process.empty(), t.process(), trackerText(process));
    add(true, t.networkType(), trackerText(m.network));
    // A rule "R" with payload "p" reads "R(p)"; without a payload the brackets go too.
    add(true, t.rule(), trackerText(info.rulePayload.empty() ? info.rule : info.rule + "(" + info.rulePayload + ")"));
    add(!m.host.empty(), t.host(), trackerText(m.host));
    add(!m.sourceIP.empty(), t.source(), withPort(m.sourceIP, m.sourcePort));
    add(!m.destinationIP.empty(), t.destination(), withPort(m.destinationIP, m.destinationPort));
    add(true, t.upload(), trackerTraffic(info.upload));
    add(true, t.download(), trackerTraffic(info.download));
    add(!geo.empty(), t.destinationGeoIP(), trackerText(geo));
    add(!m.destinationIPASN.empty(), t.destinationIPASN(), trackerText(m.destinationIPASN));
    // Needs a real if: add's arguments are evaluated even when its first one is false, so an unset
    // dnsMode would be dereferenced.
    if (m.dnsMode) add(true, t.dnsMode(), trackerText(std::string(enumName(*m.dnsMode))));
    add(!m.specialProxy.empty(), t.specialProxy(), trackerText(m.specialProxy));
    add(!m.specialRules.empty(), t.specialRules(), trackerText(m.specialRules));
    add(!m.remoteDestination.empty(), t.remoteDestination(), trackerText(m.remoteDestination));
    return out;
}

TrackerInfoDetailView::TrackerInfoDetailView(const TrackerInfo& info, QWidget* parent) : QWidget(parent) {
    const Theme& theme = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kDetailInset, 0, kDetailInset);
    column->setSpacing(0);
    // Makes both columns: a value is wrapped and right-aligned in the muted colour, a name stays
    // on one line. Either can be selected, hence the highlight colours.
    const auto label = [&](const QString& text, bool value) {
        auto* l = new QLabel(text);
        l->setFont(trackerFont(value ? theme.text.bodyMedium : theme.text.bodyLarge));
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, value ? theme.colors.onSurfaceVariant : theme.colors.onSurface);
        palette.setColor(QPalette::Highlight, theme.colors.primaryContainer);
        palette.setColor(QPalette::HighlightedText, theme.colors.onPrimaryContainer);
        l->setPalette(palette);
        l->setWordWrap(value);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (value) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // Returns the row's layout so that the caller can change its spacing, as the chips row does
    // below.
    const auto row = [&](QLabel* name, QWidget* value) {
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(kDetailSpacing);
        line->addWidget(name, 0, Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(value, 1);
        column->addWidget(holder);
        return line;
    };
    for (const auto& [name, value] : rows(info)) {
        QLabel* shown = label(value, true);
        // The value carries its label's text in the current language as object name, by which it
        // can be looked up.
        shown->setObjectName(name);
        row(label(name, false), shown);
    }
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("chains"));
    auto* wrap = new WrapLayout(kDetailChipSpacing, kDetailChipSpacing, chips);
    wrap->setAlignment(Qt::AlignRight);
    // Chips in the sheet do nothing when tapped, unlike those in the list. They take a style, not
    // a font, so the text scale is applied to it here.
    for (const auto& chain : info.chains) wrap->addWidget(new CommonChip(trackerText(chain), [] {}, ChipType::action, {}, trackerScaled(theme.text.bodySmall)));
    row(label(currentAppLocalizations().proxyChains(), false), chips)->setSpacing(kDetailChipsGap);
    // Takes up the spare height, so the rows stay together at the top of a tall sheet.
    column->addStretch(1);
}

TrackerInfosList::TrackerInfosList(TrackerInfosListOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), stack_(new QStackedLayout(this)) {
    empty_ = new NullStatus(options_.emptyText, options_.illustration);
    stack_->addWidget(empty_);
    model_ = new TrackerInfosModel(this);
    // Whether onBlock was given decides here, once, if rows have a block button and how much room
    // the chips get.
    delegate_ = new TrackerInfoDelegate(*model_, bool(options_.onBlock), this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("trackerInfos"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // Lets the view measure one row for all of them. This holds only as long as rowHeight does not
    // depend on the connection.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    // A scroll area gets its mouse and wheel events at the viewport, so the filter sits there and
    // not on list_.
    list_->viewport()->installEventFilter(this);
    ScrollBehavior::apply(list_, Qt::Vertical, ScrollBehaviorOptions{false});
    follower_ = new ListFollower(list_, [this] {
        if (options_.onUserScroll) options_.onUserScroll();
    });
    stack_->addWidget(list_);
    stack_->setCurrentWidget(empty_);
}

void TrackerInfosList::setInfos(std::vector<TrackerInfo> infos, bool follow) {
    // Read before the list is moved into the model, after which infos no longer tells.
    const bool none = infos.empty();
    follower_->replace([&] { model_->setInfos(std::move(infos)); }, follow);
    stack_->setCurrentWidget(none ? static_cast<QWidget*>(empty_) : list_);
}

void TrackerInfosList::setRows(TrackerInfosRows rows, bool follow) {
    const bool none = rows.rows.empty();
    // The same test as in the model, which then only reports changed data. With other rows, or
    // when following, the swap runs inside the follower, which is told whether to follow. The
    // model's snapshot is checked first because it is null until the first rows arrive.
    if (!follow && model_->rows().all && rows.sameIds(model_->rows())) {
        model_->setRows(std::move(rows));  // nothing moves: the place stays as it is
    } else {
        follower_->replace([&] { model_->setRows(std::move(rows)); }, follow);
    }
    stack_->setCurrentWidget(none ? static_cast<QWidget*>(empty_) : list_);
}

void TrackerInfosList::toTop() { follower_->toTop(); }

void TrackerInfosList::openDetail(int row) {
    // A copy, because a later poll may replace the model's rows while the sheet is open. The sheet
    // keeps showing the figures from the moment it was opened.
    const TrackerInfo info = model_->at(row);
    const QString title = options_.detailTitle;
    (void)showExtend(this, [info, title](QWidget*) -> QWidget* {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(new TrackerInfoDetailView(info));
        scroll->viewport()->setAutoFillBackground(false);
        ScrollBehavior::apply(scroll, Qt::Vertical, ScrollBehaviorOptions{false});
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        return new AdaptiveSheetScaffold(scroll, std::move(options));
    });
}

// Sees the viewport's events before the list view does. Returning true keeps an event from the
// view; a break passes it on through the base class.
bool TrackerInfosList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
    // The pointer leads into the model's current rows and must not be kept beyond the event, since
    // the next setRows may free them. That is why a drag remembers an id.
    const auto rowAt = [this](const QPoint& at, QRect& row) -> const TrackerInfo* {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) return nullptr;
        row = list_->visualRect(index);
        return &model_->at(index.row());
    };
    switch (event->type()) {
    case QEvent::Wheel: {
        // A sideways wheel (or shift and the wheel) over a chips line scrolls
        // that line; anything else scrolls the list.
        auto* wheel = static_cast<QWheelEvent*>(event);
        int dx = wheel->angleDelta().x();
        if (dx == 0 && (wheel->modifiers() & Qt::ShiftModifier)) dx = wheel->angleDelta().y();
        QRect row;
        const QPoint at = wheel->position().toPoint();
        const TrackerInfo* info = dx != 0 ? rowAt(at, row) : nullptr;
        // info is tested first, because row is filled in only when an entry was found.
        if (!info || !delegate_->chipsArea(row).contains(at)) break;
        // One notch of a common wheel is 120 units and scrolls 60 px. The sign is turned, so a
        // negative delta brings the later chips into view.
        if (delegate_->scrollChips(row, *info, -dx / 2)) list_->viewport()->update(row);
        // Consumed even when the chips are at their end, so that the list does not start to move
        // under the pointer.
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QRect row;
        const QPoint at = mouse->position().toPoint();
        const TrackerInfo* info = mouse->button() == Qt::LeftButton ? rowAt(at, row) : nullptr;
        drag_ = {};
        // A drag is armed only where chips overflow. The press still goes on to the view.
        if (info && delegate_->chipsArea(row).contains(at) && delegate_->chipsOverflow(row, *info) > 0) {
            drag_.id = info->id;
            drag_.lastX = at.x();
            drag_.startX = at.x();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (drag_.id.empty() || !(mouse->buttons() & Qt::LeftButton)) break;
        QRect row;
        const QPoint at = mouse->position().toPoint();
        const TrackerInfo* info = rowAt(at, row);
        // The row under the pointer is looked up on each move; off the row where the drag began,
        // nothing scrolls.
        if (!info || info->id != drag_.id) break;
        // Small movements still count as a tap. lastX stays at the press until the slop is passed,
        // so the first scroll makes up the whole distance: pressed at 100 and now at 70, it
        // scrolls by 30.
        if (!drag_.moved && std::abs(at.x() - drag_.startX) < kDragSlop) break;
        drag_.moved = true;
        if (delegate_->scrollChips(row, *info, drag_.lastX - at.x())) list_->viewport()->update(row);
        drag_.lastX = at.x();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Read before the reset below, which also ends the drag when the button is released
        // outside the row.
        const bool dragged = drag_.moved;
        drag_ = {};
        if (dragged) return true;  // a drag of the chips is not a tap
        QRect row;
        const QPoint at = mouse->position().toPoint();
        const TrackerInfo* info = mouse->button() == Qt::LeftButton ? rowAt(at, row) : nullptr;
        if (!info) break;
        // Tested from the most specific target to the least: the block button, then a chip, then
        // the row as a whole.
        if (options_.onBlock && delegate_->blockRect(row).contains(at)) {
            options_.onBlock(info->id);
            return true;
        }
        // Needed before the chips are tried, since a scrolled chip's rectangle can reach past the
        // area, where it is not drawn.
        if (delegate_->chipsArea(row).contains(at)) {
            for (const auto& [rect, name] : delegate_->chipRects(row, *info)) {
                if (!rect.contains(at)) continue;
                // name belongs to the list chipRects returned, so it stays valid if the handler
                // changes the filter and replaces the rows. info may not, and is not used after
                // this call.
                if (options_.onKeyword) options_.onKeyword(name);
                return true;
            }
        }
        // Reached also from the gap between two chips and from the empty end of the chips line.
        openDetail(list_->indexAt(at).row());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessarin
