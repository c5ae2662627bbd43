#pragma once

// The list layout of the proxies page: every displayed group under a header
// that folds it, in one list laid out by a table of fixed extents. Only the
// items in view exist as widgets and are reused as the view scrolls; the
// header of the group at the top stays pinned and is pushed up by the next.

#include "models/view_state.h"
#include "views/proxies/proxy_card.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFuture>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

class AnimationController;
class CommonExpandIcon;
class CommonIconButton;
class CommonTargetIcon;
class FrameClock;
class Measure;
class StateContainer;

// One header line of the title style, 20 + 4, one line of the body style, 2.
[[nodiscard]] double listHeaderHeight(Measure& measure);
[[nodiscard]] double listHeaderHeight();

// The items of the list and their extents. Every item of one group but its
// header and first gap repeats (a row, a gap), so each group is one segment
// (its start, item count and rows) and an item's place is computed: two
// million cards cost one entry per group, not one per item.
struct ProxiesListLayout {
    enum class Kind { header, gap, row };
    struct Item {
        Kind kind = Kind::gap;
        int group = 0;
        int row = 0;  // rows only: the row within its group
        bool operator==(const Item&) const = default;
    };
    std::vector<double> headerOffsets;  // one per group: where its segment starts
    std::vector<int> firstItems;        // one per group: its header's item index; one more at the end
    std::vector<int> rows;              // one per group: its rows of cards, 0 while folded
    double headerHeight = 0;
    double itemHeight = 0;
    double total = 0;

    static ProxiesListLayout build(const std::vector<Group>& groups, const std::set<std::string>& unfolded,
                                   int columns, double headerHeight, double itemHeight);
    [[nodiscard]] double extent() const { return total; }
    [[nodiscard]] int itemCount() const { return firstItems.empty() ? 0 : firstItems.back(); }
    // Item i (0 <= i < itemCount()), its start (sum of the extents before
    // it) and its extent.
    [[nodiscard]] Item item(int i) const;
    [[nodiscard]] double start(int i) const;
    [[nodiscard]] double extentOf(int i) const;
    // The item at a content offset (list padding excluded); -1 before the first.
    [[nodiscard]] int itemAt(double offset) const;

private:
    [[nodiscard]] int groupOfItem(int i) const;
};

// The pinned header at scroll offset x: which group and how far it is pushed up.
[[nodiscard]] ProxiesListHeaderSelectorState pinnedHeaderState(const std::vector<double>& headerOffsets, double x,
                                                               double headerHeight);

struct ProxiesListStyle {
    double padding = 16;
    double gap = 8;
    double headerRadius = 18;
    double headerPadH = 16;
    double headerPadV = 12;
    double iconRadius = 12;
    double iconGap = 16;
    double overlayBottom = 8;
};

// The header card of one group: icon, name, type and selected proxy, and the
// locate, delay-test and fold buttons.
class ProxiesListHeader final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const std::string&)> onChange;
        std::function<void(const std::string&)> onLocate;
        // The groups whose delay test runs, shared by every header of one list:
        // a header is reused for other groups as the list scrolls, so the lock
        // is the group's, not the header's. A header without one keeps its own.
        std::shared_ptr<std::set<std::string>> testing;
    };
    ProxiesListHeader(StateContainer& container, Callbacks callbacks, QWidget* parent = nullptr,
                      FrameClock* clock = nullptr);
    void bind(const Group& group, bool unfolded);

    [[nodiscard]] const std::string& groupName() const { return group_.name; }
    [[nodiscard]] std::string groupType() const;
    [[nodiscard]] const std::string& icon() const { return group_.icon; }
    [[nodiscard]] bool isExpand() const { return unfolded_; }
    [[nodiscard]] bool isTesting() const { return callbacks_.testing->count(group_.name) > 0; }
    [[nodiscard]] const QString& selectedName() const { return selected_; }
    [[nodiscard]] ProxiesIconStyle iconStyle() const { return iconStyle_; }
    [[nodiscard]] CommonIconButton* locateButton() const { return locate_; }
    [[nodiscard]] CommonIconButton* testButton() const { return test_; }
    [[nodiscard]] QAbstractButton* foldButton() const { return fold_; }
    // The rectangle the group icon takes (empty for the `none` style).
    [[nodiscard]] QRectF iconRect() const;

    // The header's delay test: ignored while one runs.
    QFuture<void> delayTestGroup();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeChildren();

    StateContainer& container_;
    Callbacks callbacks_;
    FrameClock* clock_;
    Group group_;
    bool unfolded_ = false;
    bool bound_ = false;
    std::optional<std::string> pressedGroup_;  // the group a held press was made on
    QString selected_;
    ProxiesIconStyle iconStyle_ = ProxiesIconStyle::standard;
    CommonIconButton* locate_;
    CommonIconButton* test_;
    QAbstractButton* fold_;
    CommonExpandIcon* expand_;
    CommonTargetIcon* target_;
    Subscription selectedSub_;
};

class ProxiesListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr ProxiesListStyle kStyle{};

    ProxiesListView(StateContainer& container, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~ProxiesListView() override;

    [[nodiscard]] const ProxiesListLayout& layoutTable() const { return layout_; }
    [[nodiscard]] const std::optional<ProxiesListHeaderSelectorState>& pinned() const { return pinned_; }
    [[nodiscard]] ProxiesListHeader* pinnedHeader() const { return overlay_; }
    [[nodiscard]] QWidget* pinnedBox() const { return overlayBox_; }
    // Null until the view was first empty.
    [[nodiscard]] QWidget* emptyState() const { return empty_; }
    [[nodiscard]] int scrollOffset() const;
    [[nodiscard]] int maxScroll() const;
    void jumpTo(double offset);

    // The live widgets in view (for tests and the benchmark).
    [[nodiscard]] std::vector<ProxyCard*> liveCards() const;
    [[nodiscard]] std::vector<ProxiesListHeader*> liveHeaders() const;
    [[nodiscard]] int liveWidgetCount() const;

    // The fold callback: scroll the header into view, store the toggled set,
    // adjust the pinned header after the frame.
    void handleChange(const std::string& groupName);
    // Locate: the group's selected proxy just below the pinned header.
    void scrollToGroupSelected(const std::string& groupName);
    [[nodiscard]] double groupOffset(const std::string& groupName) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setState(const ProxiesListState& state);
    void rebuildTable();
    void relayout();
    void placeItems();
    void adjustHeader();
    void autoScrollToGroup(const std::string& groupName);
    ProxiesListHeader::Callbacks callbacks();

    StateContainer& container_;
    FrameClock* clock_;
    std::shared_ptr<const ProxiesListState> state_;
    ProxiesListLayout layout_;
    double headerHeight_ = 0;
    double itemHeight_ = 0;
    std::optional<ProxiesListHeaderSelectorState> pinned_;
    std::map<int, ProxiesListHeader*> headers_;  // group index to its header in view
    std::vector<ProxiesListHeader*> spareHeaders_;
    std::map<std::pair<int, std::size_t>, ProxyCard*> cards_;  // (group, proxy index) to its card
    std::vector<ProxyCard*> spareCards_;
    QWidget* overlayBox_;
    ProxiesListHeader* overlay_;
    QWidget* empty_ = nullptr;
    AnimationController* scroller_;
    // Read by every card of the list; made after the viewport, so as a child
    // of the list it goes after the cards.
    SharedDelays* delays_;
    double scrollFrom_ = 0, scrollTo_ = 0;
    bool relayingOut_ = false;
    std::shared_ptr<std::set<std::string>> testing_ = std::make_shared<std::set<std::string>>();
    std::shared_ptr<bool> alive_;
};

}  // namespace tessarin
