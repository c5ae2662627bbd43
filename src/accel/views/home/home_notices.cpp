/*
 * Shows notices as a banner on the page and as dialogs over it. NoticeBanner holds the titles and
 * the current index and paints the card, chip and dots; its child NoticePager paints the line and
 * reads both back from the banner. Gestures on the pager end in setCurrentIndex, which stores the
 * index and calls showPage to start the slide, or in noticeTapped. Both dialogs come from
 * showNotice and differ only in the button's text and whether an outside tap closes them. Their
 * content grows when pictures arrive, and replaceRoutePage then places the dialog anew.
 */
#include "accel/views/home/home_notices.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/remote_image.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/scroll.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

using NoticeS = NoticeStyle;

QString noticeText(const std::string& text) { return QString::fromStdString(text); }

// A title is one line, elided: no more of it is read than the widest line shows.
QString noticeTitle(const std::string& title) {
    // The smallest face fits the most characters on a line, so a cut measured at 13 pixels also
    // leaves enough for the dialog's larger title.
    return cutPanelText(title, placeCharacters(kWidestLine, 1, NoticeS::titlePixelSize));
}

// Re-centres the dialog once a picture has changed its height.
void replaceRoutePage(QWidget* inside) {
    // The layouts on the way up still hold the sizes from before the
    // picture came; placing the dialog by them kept its old height.
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        // The walk up ends at the first RouteLayer, which places the page from the sizes refreshed
        // on the way. Without such a layer it ends at the top-level widget and nothing is placed.
        if (auto* layer = qobject_cast<RouteLayer*>(w)) {
            layer->placePage();
            return;
        }
        // Each level drops its cached sizes before the layer asks for them, from the inside out.
        if (QLayout* layout = w->layout()) layout->invalidate();
        w->updateGeometry();
    }
}

// The megaphone and the title on one line, cut with an ellipsis.
class NoticeTitle final : public QWidget {
public:
    explicit NoticeTitle(QString title) : title_(std::move(title)) {
        setObjectName(QStringLiteral("noticeTitle"));
        setAccessibleName(title_);
        setFixedHeight(28);
        // The Ignored width keeps a long title from widening the dialog; the title takes what it
        // is given and is elided in paintEvent, while the accessible name keeps it unelided.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MaterialIcons::paint(painter, QRectF(0, 3, 22, 22), QStringLiteral("campaign"), AppColors::textPrimary());
        painter.setFont(authFont(ServiceDialogStyle::titlePixelSize, 700));
        painter.setPen(AppColors::textPrimary());
        // The text starts after the 22 pixel icon and a gap of 10.
        const QRect text(32, 0, width() - 32, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(title_, Qt::ElideRight, text.width()));
    }

private:
    QString title_;
};

// The body: as tall as its content up to what the window leaves, then it scrolls.
class NoticeScroll final : public QScrollArea {
public:
    explicit NoticeScroll(QWidget* content) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ScrollBehavior::apply(this, Qt::Vertical);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setWidget(content);
        content->setAutoFillBackground(false);  // setWidget turns it on
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Takes the smaller of the content's height and the window's height less 200, with that limit
    // never under 120. In a window 700 high the limit is 500: content of 300 gets 300, content of
    // 640 gets 500 and scrolls. Until the area sits in another window the limit is 480.
    [[nodiscard]] int heightForWidth(int width) const override {
        const QWidget* top = window();
        const int limit = top && top != this ? std::max(120, top->height() - NoticeS::dialogChrome) : 480;
        return std::min(widget()->heightForWidth(width), limit);
    }
    [[nodiscard]] QSize sizeHint() const override {
        // Without a width of its own yet, it measures at the widest inner width of a dialog, since
        // the text's height depends on the width.
        const int w = width() > 0 ? width() : ServiceDialogStyle::maxWidth - 2 * ServiceDialogStyle::padding;
        return {w, heightForWidth(w)};
    }
};

QFuture<std::optional<QVariant>> showNotice(QWidget* context, ImageCache* images, const Notice& notice,
                                            const QString& action, bool dismissible) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ServiceDialogStyle::titleGap);
    layout->addWidget(new NoticeTitle(noticeTitle(notice.title)));
    layout->addWidget(new NoticeScroll(buildNoticeContent(images, notice)), 1);
    auto* button = new ServiceButton(action, ServiceButton::Look::text);
    button->setObjectName(QStringLiteral("noticeAction"));
    // The dialog's own title stays empty because NoticeTitle, with its icon, already heads the
    // column.
    auto* dialog = new ServiceDialog(QString(), column, {button});
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    return showServiceDialog(context, dialog, dismissible);
}

}  // namespace

QWidget* buildNoticeContent(ImageCache* images, const Notice& notice) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An absent and an empty address are treated alike: neither picture nor gap is created.
    if (notice.imgUrl && !notice.imgUrl->empty()) {
        auto* picture = new RemoteImage(images, noticeText(*notice.imgUrl));
        layout->addWidget(picture);
        // The gap comes with the picture, so a failed one leaves no space.
        auto* gap = new QWidget;
        gap->setFixedHeight(NoticeS::imageGap);
        // A hidden widget takes no room in the layout, so the gap counts only once loaded shows
        // it.
        gap->hide();
        layout->addWidget(gap);
        // The gap is shown before the dialog is placed, so that the new height includes it.
        // `content` as the context object ends the connection when the dialog's content is
        // destroyed.
        QObject::connect(picture, &RemoteImage::loaded, content, [content, gap] {
            gap->show();
            replaceRoutePage(content);
        });
    }
    auto* body = new SafeRichText(images);
    body->setObjectName(QStringLiteral("noticeBody"));
    // Only what can be shown is converted; one character more marks the cut.
    body->setHtmlContent(SafeRichText::bounded(notice.content, SafeRichTextStyle::maxShownCharacters + 1).text);
    // Pictures inside the HTML also change the height after the dialog is up.
    QObject::connect(body, &SafeRichText::imageLoaded, content, [content] { replaceRoutePage(content); });
    layout->addWidget(body);
    // Takes the spare height when the scroll area is taller than the content, which keeps the body
    // at the top.
    layout->addStretch(1);
    return content;
}

QFuture<std::optional<QVariant>> showNoticeDialog(QWidget* context, ImageCache* images, const Notice& notice) {
    return showNotice(context, images, notice, QStringLiteral("我知道了"), false);
}

QFuture<std::optional<QVariant>> showNoticeDetailDialog(QWidget* context, ImageCache* images, const Notice& notice) {
    return showNotice(context, images, notice, QStringLiteral("关闭"), true);
}

// Returns a pointer into the caller's vector, valid only while that vector lives unchanged, or
// null when no notice carries the tag. With several matches the earliest in the list wins.
const Notice* firstPopupNotice(const std::vector<Notice>& notices) {
    for (const Notice& notice : notices)
        if (std::find(notice.tags.begin(), notice.tags.end(), "弹窗") != notice.tags.end()) return &notice;
    return nullptr;
}

// ---- banner

namespace {
constexpr int kBannerPadX = 12;
constexpr int kBannerPadY = 8;
constexpr int kBannerDotsGap = 6;
constexpr int kBannerChipHeight = 22;
constexpr int kBannerSwipeIcon = 18;
}  // namespace

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent), pager_(new NoticePager(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NoticeBanner::setNotices(const std::vector<Notice>& notices) {
    titles_.clear();
    titles_.reserve(notices.size());
    for (const Notice& notice : notices) titles_.push_back(noticeTitle(notice.title));
    // A refresh with fewer notices never points past the end.
    if (index_ < 0 || index_ >= int(titles_.size())) index_ = 0;
    // Equal indices mean no slide; the call still ends a running one, clears the drag offset and
    // renews the accessible name for the new titles.
    pager_->showPage(index_, index_, false);
    updateGeometry();
    // The chip's width depends on the count, so the pager has to be placed again even when the
    // banner's own size stays the same and no resize event comes.
    place();
    update();
}

void NoticeBanner::setCurrentIndex(int index, bool animate) {
    if (titles_.empty()) return;
    // Callers may pass an index one past either end, as a swipe does; it is clamped to the current
    // page and the next line returns without a slide.
    index = std::clamp(index, 0, int(titles_.size()) - 1);
    if (index == index_) return;
    const int from = index_;
    // Stored before the pager is told, because the pager paints currentIndex() as the page coming
    // in and `from` as the one going out.
    index_ = index;
    pager_->showPage(from, index_, animate);
    update();
}

QString NoticeBanner::chipText() const { return paged() ? QStringLiteral("%1条").arg(titles_.size()) : QString(); }

std::vector<bool> NoticeBanner::dots() const {
    std::vector<bool> out;
    if (!paged()) return out;
    for (int i = 0; i < int(titles_.size()); ++i) out.push_back(i == index_);
    return out;
}

std::pair<int, int> NoticeBanner::visibleDots() const {
    const int n = paged() ? int(titles_.size()) : 0;
    const int inner = width() - 2 * (ServiceCardStyle::shadowMargin + kBannerPadX);
    // The wide dot is counted first, then how many narrow ones with their gaps fit beside it. An
    // inner width of 100 gives (100 - 16) / 10 + 1 = 9 dots, which take 96. The lower bound of 1
    // covers a card too narrow for even one.
    const int fit = std::max(1, (inner - NoticeS::wideDot) / (NoticeS::dot + NoticeS::dotGap) + 1);
    if (n <= fit) return {0, n};
    // Centres the window on the current dot and holds it inside the list. With 20 notices and 9
    // dots, index 10 gives [6, 15) and index 19 gives [11, 20), so the current dot is always among
    // them.
    const int first = std::clamp(index_ - fit / 2, 0, n - fit);
    return {first, first + fit};
}

QSize NoticeBanner::sizeHint() const {
    const int m = ServiceCardStyle::shadowMargin;
    // One notice needs the margins, the padding and the line; several add 6 + 6 for the gap and
    // the row of dots. This is why setNotices calls updateGeometry.
    const int h = 2 * m + 2 * kBannerPadY + NoticeS::lineHeight + (paged() ? kBannerDotsGap + NoticeS::dot : 0);
    return {240, h};
}

QSize NoticeBanner::minimumSizeHint() const { return {120, sizeHint().height()}; }

QRect NoticeBanner::chipRect() const {
    if (!paged()) return {};
    const int m = ServiceCardStyle::shadowMargin;
    QFont font = authFont(12, 600);
    const int w = QFontMetrics(font).horizontalAdvance(chipText()) + 16;
    // Measured from the right edge inwards: margin, padding, the swipe icon and a gap of 6. The
    // chip then grows to the left with its text, which has 8 pixels on each side.
    const int right = width() - m - kBannerPadX - kBannerSwipeIcon - 6;
    const int top = m + kBannerPadY + (NoticeS::lineHeight - kBannerChipHeight) / 2;
    return {right - w, top, w, kBannerChipHeight};
}

void NoticeBanner::place() {
    const int m = ServiceCardStyle::shadowMargin;
    const int left = m + kBannerPadX + NoticeS::badge + 10;
    // With a chip the line ends 8 before it, otherwise at the card's padding. In a very narrow
    // banner this can fall left of `left`, hence the bound at 0 below.
    const int right = paged() ? chipRect().left() - 8 : width() - m - kBannerPadX;
    pager_->setGeometry(left, m + kBannerPadY, std::max(0, right - left), NoticeS::lineHeight);
}

void NoticeBanner::resizeEvent(QResizeEvent*) { place(); }

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int m = ServiceCardStyle::shadowMargin;
    paintServiceCard(painter, QRectF(rect()).adjusted(m, m, -m, -m), 14);
    const QRectF badge(m + kBannerPadX, m + kBannerPadY, NoticeS::badge, NoticeS::badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::surfaceLow());
    painter.drawRoundedRect(badge, 8, 8);
    MaterialIcons::paint(painter, badge.adjusted(5, 5, -5, -5), QStringLiteral("campaign"), AppColors::textPrimary());
    if (!paged()) return;
    const QRect chip = chipRect();
    painter.setBrush(AppColors::surfaceLow());
    painter.setPen(QPen(AppColors::border(), 1));
    painter.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), kBannerChipHeight / 2.0, kBannerChipHeight / 2.0);
    painter.setFont(authFont(12, 600));
    painter.setPen(AppColors::textSecondary());
    painter.drawText(chip, Qt::AlignCenter, chipText());
    // QRect's right() is one less than the true edge, so 7 leaves the gap of 6 that chipRect
    // reserved; the 1 added to the centre's y likewise makes up for its rounding down.
    MaterialIcons::paint(painter,
                         QRectF(chip.right() + 7, chip.center().y() - kBannerSwipeIcon / 2.0 + 1, kBannerSwipeIcon, kBannerSwipeIcon),
                         QStringLiteral("swipe"), AppColors::textTertiary());
    // The dots, centred; the current one wide and in the primary text colour.
    const auto [first, end] = visibleDots();
    // One dot of the window is the wide one, so three notices take 2 * 10 + 16 = 36 and the row is
    // centred by that width.
    const int total = (end - first - 1) * (NoticeS::dot + NoticeS::dotGap) + NoticeS::wideDot;
    double x = (width() - total) / 2.0;
    const double y = m + kBannerPadY + NoticeS::lineHeight + kBannerDotsGap;
    painter.setPen(Qt::NoPen);
    for (int i = first; i < end; ++i) {
        const int w = i == index_ ? NoticeS::wideDot : NoticeS::dot;
        painter.setBrush(i == index_ ? AppColors::textPrimary() : AppColors::textTertiary());
        painter.drawRoundedRect(QRectF(x, y, w, NoticeS::dot), NoticeS::dot / 2.0, NoticeS::dot / 2.0);
        x += w + NoticeS::dotGap;
    }
}

// ---- pager

NoticePager::NoticePager(NoticeBanner* banner)
    : QWidget(banner), banner_(banner), motion_(new AnimationController(NoticeS::pageMotion, this)) {
    setCursor(Qt::PointingHandCursor);
    // 1 means at rest; the controller has to start there so that the first paint shows a still
    // line.
    motion_->setValue(1.0);
    connect(motion_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void NoticePager::showPage(int from, int to, bool animate) {
    from_ = from;
    drag_ = 0;
    if (animate && from != to) {
        // Starts from 0 even during an earlier slide, so each turn runs its full course.
        motion_->setValue(0.0);
        motion_->forward();
    } else {
        motion_->setValue(1.0);
    }
    // The range check also covers an empty list, where setNotices passes 0 and the name becomes
    // empty.
    setAccessibleName(to >= 0 && to < int(banner_->titles().size()) ? banner_->titles()[std::size_t(to)] : QString());
    update();
}

void NoticePager::paintLine(QPainter& painter, int index, double dx) {
    const auto& titles = banner_->titles();
    // paintEvent asks for a neighbour without checking that there is one; past either end nothing
    // is drawn.
    if (index < 0 || index >= int(titles.size())) return;
    const QRectF box(dx, 0, width(), height());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(titles[std::size_t(index)], Qt::ElideRight, width()));
}

void NoticePager::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setFont(authFont(NoticeS::titlePixelSize, 500));
    painter.setPen(AppColors::textPrimary());
    const int index = banner_->currentIndex();
    const double w = width();
    if (dragging_) {
        paintLine(painter, index, drag_);
        // The neighbour sits one width away on the side being uncovered. At width 300 and a drag
        // of -60 the current line is at -60 and the next one at 240.
        paintLine(painter, drag_ < 0 ? index + 1 : index - 1, drag_ < 0 ? drag_ + w : drag_ - w);
        return;
    }
    const double t = Curves::easeInOut.transform(motion_->value());
    if (t >= 1.0 || from_ == index) {
        paintLine(painter, index, 0);
        return;
    }
    // Going forward both lines move left, going back both move right. At width 300, a quarter of
    // the way forward, the old line is at -75 and the new one at 225.
    const double dir = index > from_ ? 1.0 : -1.0;
    paintLine(painter, from_, -t * w * dir);
    paintLine(painter, index, (1.0 - t) * w * dir);
}

void NoticePager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A held press_ marks a gesture in progress; moves and releases without it are ignored.
    press_ = event->position();
    dragging_ = false;
    drag_ = 0;
    event->accept();
}

void NoticePager::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) return;
    const QPointF d = event->position() - *press_;
    // A drag begins once the move is over 8 pixels and more sideways than vertical. It then stays
    // a drag until the release, even if the pointer comes back.
    if (!dragging_ && std::abs(d.x()) > NoticeS::dragSlop && std::abs(d.x()) > std::abs(d.y())) dragging_ = true;
    if (!dragging_) return;
    const int index = banner_->currentIndex();
    const int last = int(banner_->titles().size()) - 1;
    // Past either end the line resists.
    const bool beyond = (d.x() > 0 && index == 0) || (d.x() < 0 && index == last);
    // At an end the line follows a third of the way, so 90 pixels move it by 30. With a single
    // notice index 0 is also the last, and both directions resist.
    drag_ = beyond ? d.x() / 3.0 : d.x();
    update();
}

void NoticePager::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton) return;
    press_.reset();
    const int index = banner_->currentIndex();
    if (!dragging_) {
        // Without a drag the release is a tap, but only inside the pager; the index check keeps an
        // empty banner from reporting notice 0.
        if (rect().contains(event->position().toPoint()) && index < int(banner_->titles().size()))
            emit banner_->noticeTapped(index);
        return;
    }
    dragging_ = false;
    // At width 300 the smaller value is 48, at width 120 it is 40, so a narrow pager needs a
    // shorter drag.
    const double turn = std::min<double>(NoticeS::pageDrag, width() / 3.0);
    // Kept before the reset, since the decision below still needs the distance.
    const double dragged = drag_;
    drag_ = 0;
    if (banner_->titles().size() > 1 && std::abs(dragged) >= turn) banner_->setCurrentIndex(dragged < 0 ? index + 1 : index - 1);
    // Also brings the line back to its place when the drag was too short or went past an end,
    // where no slide starts.
    update();
}

void NoticePager::wheelEvent(QWheelEvent* event) {
    // Touchpads may report exact pixels, which are preferred; otherwise the wheel's angle units
    // are used, 120 to a notch.
    const int dx = !event->pixelDelta().isNull() ? event->pixelDelta().x() : event->angleDelta().x();
    // Vertical turns belong to the page's scrolling; one notice has no pages.
    if (dx == 0 || banner_->titles().size() < 2) {
        // An ignored wheel event goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    // A new touchpad gesture drops what the last one left over. Wheels that report no phase keep
    // adding up until a page turns.
    if (event->phase() == Qt::ScrollBegin) wheel_ = 0;
    wheel_ += dx;
    // During a slide the movement is still summed, but no page turns until the motion has ended,
    // so one long swipe turns pages one at a time.
    if (std::abs(wheel_) < NoticeS::wheelStep || motion_->isAnimating()) return;
    // Content moving left (a negative delta) brings the next notice.
    banner_->setCurrentIndex(banner_->currentIndex() + (wheel_ < 0 ? 1 : -1));
    // The whole sum is dropped, not just one step of 120, so a fast swipe leaves no further turns
    // waiting.
    wheel_ = 0;
}

}  // namespace tessarin
