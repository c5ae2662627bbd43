#pragma once

// The service's notices on the home page: the banner (one line, or a pager
// of lines that moves only when the user drags or swipes sideways, with the
// count chip and page dots), and the two dialogs over the notice's picture
// and HTML body: the popup (only its button closes it) and the detail (a
// tap outside closes it too).
//
//   auto* banner = new NoticeBanner;
//   banner->setNotices(notices);          // the index stays in range
//   connect(banner, &NoticeBanner::noticeTapped, page, [=](int i) {
//       showNoticeDetailDialog(page, images, notices[i]); });

#include "accel/api/user_api.h"

#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace tessarin {

class AnimationController;
class ImageCache;

struct NoticeStyle {
    // Taps and sideways moves under this many pixels are taps.
    static constexpr int dragSlop = 8;
    // A drag this far (or a third of the width) turns the page.
    static constexpr int pageDrag = 48;
    // Sideways wheel units (120 a notch) that turn one page.
    static constexpr int wheelStep = 120;
    static constexpr std::chrono::milliseconds pageMotion{250};
    static constexpr int dot = 6;
    static constexpr int wideDot = 16;
    static constexpr int dotGap = 4;
    static constexpr int lineHeight = 28;
    static constexpr int badge = 28;
    // The body scrolls once taller than the window less this.
    static constexpr int dialogChrome = 200;
    static constexpr int imageGap = 12;
    // The smallest face a title is drawn in (the banner's line).
    static constexpr int titlePixelSize = 13;
};

// The picture (when `imgUrl` is set; a failure leaves nothing) over the
// HTML body, with inert links and no local or relative resources.
[[nodiscard]] QWidget* buildNoticeContent(ImageCache* images, const Notice& notice);

// The popup: a tap outside does nothing; "我知道了" closes it.
QFuture<std::optional<QVariant>> showNoticeDialog(QWidget* context, ImageCache* images, const Notice& notice);
// The detail: a tap outside or "关闭" closes it.
QFuture<std::optional<QVariant>> showNoticeDetailDialog(QWidget* context, ImageCache* images, const Notice& notice);

// The first notice with a tag equal to "弹窗" (a tag merely holding it does not count).
[[nodiscard]] const Notice* firstPopupNotice(const std::vector<Notice>& notices);

class NoticePager;

// The banner card: a megaphone badge, then the line or the pager; with
// several notices the "<n>条" chip, a swipe icon, and a row of dots.
class NoticeBanner final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBanner(QWidget* parent = nullptr);

    // Replaces the notices; an index past the end goes back to 0. Only their
    // titles are kept: a body may be megabytes, and the page holds it already.
    void setNotices(const std::vector<Notice>& notices);
    [[nodiscard]] const std::vector<QString>& titles() const { return titles_; }
    [[nodiscard]] int currentIndex() const { return index_; }
    // Turns to a page (clamped), as a swipe would.
    void setCurrentIndex(int index, bool animate = true);

    // What the banner shows, for tests: the chip's text (empty without a
    // chip), and the dots (empty without them; true for the wide one).
    [[nodiscard]] QString chipText() const;
    [[nodiscard]] std::vector<bool> dots() const;
    // The dots drawn, [first, end): all that fit inside the card at its
    // width, a window around the current one when there are more.
    [[nodiscard]] std::pair<int, int> visibleDots() const;
    [[nodiscard]] NoticePager* pager() const { return pager_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void noticeTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    [[nodiscard]] bool paged() const { return titles_.size() > 1; }
    [[nodiscard]] QRect chipRect() const;

    std::vector<QString> titles_;
    int index_ = 0;
    NoticePager* pager_;
};

// The notice area: the current line, sliding to the next or previous one
// after a drag or a sideways wheel swipe; never by itself.
class NoticePager final : public QWidget {
    Q_OBJECT
public:
    explicit NoticePager(NoticeBanner* banner);
    void showPage(int from, int to, bool animate);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void paintLine(QPainter& painter, int index, double dx);
    NoticeBanner* banner_;
    AnimationController* motion_;
    int from_ = 0;
    std::optional<QPointF> press_;
    double drag_ = 0;
    bool dragging_ = false;
    int wheel_ = 0;
};

}  // namespace tessarin
