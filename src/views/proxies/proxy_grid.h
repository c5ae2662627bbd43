#pragma once

// The grid of one group's proxy cards: fixed cells of the card height, 8
// apart, padded 16/16/16/96. Only the cards of the rows in view exist; they
// are rebound as the view scrolls, so a group of any size opens at once.

#include "views/proxies/proxy_card.h"

#include <QAbstractScrollArea>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class AnimationController;
class FrameClock;
class StateContainer;

struct ProxyGridGeometry {
    int columns = 2;
    double itemHeight = 0;
    double width = 0;  // of the viewport
    static constexpr double gap = 8;
    static constexpr double padLeft = 16, padTop = 16, padRight = 16, padBottom = 96;

    [[nodiscard]] double cellWidth() const;
    [[nodiscard]] int rows(std::size_t count) const;
    [[nodiscard]] double contentHeight(std::size_t count) const;
    // The rectangle of the cell at `index`, in content coordinates.
    [[nodiscard]] QRectF cell(std::size_t index) const;
    // The rows that intersect [top, top + height), clamped to the count.
    [[nodiscard]] std::pair<int, int> visibleRows(double top, double height, std::size_t count) const;
};

class ProxyGroupView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    ProxyGroupView(StateContainer& container, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~ProxyGroupView() override;

    // Shows the group; the scroll position of the group under `storageKey`
    // comes back when the key was seen before in this run.
    void setGroup(const Group& group, int columns, ProxyCardType cardType, const std::string& storageKey);
    [[nodiscard]] const std::string& groupName() const { return group_.name; }
    // The group's proxies and test URL as last shown.
    [[nodiscard]] const ProxyMembers& proxies() const { return group_.all; }
    [[nodiscard]] const std::optional<std::string>& testUrl() const { return group_.testUrl; }
    [[nodiscard]] const ProxyGridGeometry& geometry() const { return geometry_; }

    // Scrolls (300 ms, ease in) so that the selected proxy's row sits 8 below
    // the top; nothing when the grid cannot scroll.
    void scrollToSelected();
    [[nodiscard]] int maxScroll() const;
    [[nodiscard]] int scrollOffset() const;
    void jumpTo(int offset);

    // The cards bound to proxies now, in proxy order (for tests and the benchmark).
    [[nodiscard]] std::vector<ProxyCard*> liveCards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    void placeCards();

    StateContainer& container_;
    FrameClock* clock_;
    Group group_;
    ProxyCardType cardType_ = ProxyCardType::expand;
    std::string storageKey_;
    ProxyGridGeometry geometry_;
    std::vector<ProxyCard*> pool_;
    std::map<std::size_t, ProxyCard*> bound_;  // proxy index to its card
    AnimationController* scroller_;
    double scrollFrom_ = 0, scrollTo_ = 0;
    bool relayingOut_ = false;
};

// Scroll positions per profile and group, kept for the run.
class ProxyScrollMemory final {
public:
    static ProxyScrollMemory& instance();
    [[nodiscard]] std::optional<int> offset(const std::string& key) const;
    void remember(const std::string& key, int offset);
    // "<profile id or null>_proxiesTabList_<group>".
    [[nodiscard]] static std::string tabKey(std::optional<std::int64_t> profileId, const std::string& groupName);

private:
    std::map<std::string, int> offsets_;
};

}  // namespace tessarin
