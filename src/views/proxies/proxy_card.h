#pragma once

// The card of one proxy in one group, painted in one widget, and the
// geometry both proxies layouts place cards with. Heights come only from the
// cached one-line heights of the text styles, so rows can be placed without
// building cards.

#include "enum/enums.h"
#include "models/core_payloads.h"
#include "models/group_list.h"
#include "providers/container/subscription.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tessarin {

class AnimationController;
class FrameClock;
class Measure;
class StateContainer;

// Card height of the type under the metrics' text scale.
[[nodiscard]] double getItemHeight(ProxyCardType cardType, Measure& measure);
// The same with the current theme's metrics.
[[nodiscard]] double getItemHeight(ProxyCardType cardType);

// The scroll offset of the row holding the group's selected proxy in a grid
// of the current column count and card type (row 0 gives -8; callers add
// their top padding). Reads the state once.
[[nodiscard]] double getScrollToSelectedOffset(StateContainer& container, const std::string& groupName,
                                               const ProxyMembers& proxies);
// The same as plain arithmetic.
[[nodiscard]] double scrollToSelectedOffset(std::int64_t index, std::int64_t columns, double itemHeight);

// Once per process, just after `view`'s first paint: loads the font faces
// the cards' texts use, so the first frame that shows cards does not.
void warmProxyCardFacesSoon(QWidget* view);
// The same for the characters outside ASCII (flags, scripts) that the first
// names of each group hold, a few per turn once the groups are in: a colour
// flag decodes its picture the first time it is drawn.
void warmProxyNamesSoon(const GroupList& groups);

// What the delay line of a card shows for a displayed delay.
enum class DelayShow { bolt, testing, timeout, value };
struct DelayLook {
    DelayShow show = DelayShow::bolt;
    QString text;  // "Timeout" or "<n> ms"; empty for the bolt and spinner
    QColor color;
    [[nodiscard]] bool tappable() const { return show != DelayShow::testing; }
    bool operator==(const DelayLook&) const = default;
};
inline constexpr QRgb kDelayGreen = 0xFF4CAF50;
inline constexpr QRgb kDelayAmber = 0xFFC57F0A;
inline constexpr QRgb kDelayRed = 0xFFF44336;
inline constexpr std::int64_t kDelaySlow = 600;
[[nodiscard]] DelayLook delayLookFor(std::optional<std::int64_t> displayed, const QColor& themeColor);

// The bolt of an untested card's delay line in `square`: copied from a kept
// picture where the painter places it on whole pixels, else drawn.
void paintDelayBolt(QPainter& painter, const QRectF& square, const QColor& color);

struct ProxyCardData {
    std::string groupName;
    Proxy proxy;
    GroupType groupType = GroupType::Selector;
    ProxyCardType cardType = ProxyCardType::expand;
    std::optional<std::string> testUrl;
    bool operator==(const ProxyCardData&) const = default;
};

struct ProxyCardStyle {
    double horizontalPadding = 12;
    double nameGap = 8;
    double descGap = 6;
    double radius = 14;
    double markSize = 20;
    double markInset = 8;
    double spinnerStroke = 2;
    std::chrono::milliseconds spinnerTurn{1000};
    std::chrono::milliseconds fadeThrough{300};
};

// The delays of the plain proxies one list shows, read straight from the
// delay table: one listener per list, so a card bound to a new proxy as the
// list scrolls looks its delay up instead of subscribing to it. `changed`
// follows every change of the table or of the test URL in the settings.
class SharedDelays final : public QObject {
    Q_OBJECT
public:
    explicit SharedDelays(StateContainer& container, QObject* parent = nullptr);
    ~SharedDelays() override;
    // The delay a card of the proxy in a group of that test URL shows.
    [[nodiscard]] std::optional<std::int64_t> delayOf(const std::string& proxyName,
                                                      const std::optional<std::string>& testUrl) const;

signals:
    void changed();

private:
    StateContainer& container_;
    std::string settingsUrl_;
    Subscription tableSub_, urlSub_;
};

// One proxy of one group: its name, the description or type, the delay line
// and the selection. A press runs the choice; a tap on the delay line (bolt,
// value or "Timeout") tests the proxy. It can be bound to another proxy, so
// lists reuse cards as they scroll.
class ProxyCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr ProxyCardStyle kStyle{};

    ProxyCard(StateContainer& container, ProxyCardData data, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~ProxyCard() override;

    // Shows another proxy; nothing changes when the data is the same.
    void bind(ProxyCardData data);
    // From the next binding on, a plain proxy's delay comes from `delays`
    // (which must outlive the card) rather than from a subscription of its own.
    void shareDelays(SharedDelays* delays);
    [[nodiscard]] const ProxyCardData& data() const { return data_; }

    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] bool hasComputedMark() const { return marked_; }
    [[nodiscard]] const QString& description() const { return description_; }
    [[nodiscard]] std::optional<std::int64_t> delay() const { return delay_; }
    [[nodiscard]] DelayLook delayLook() const;
    // Where the delay line sits, in the card's coordinates.
    [[nodiscard]] QRectF delayRect() const;

    // What a press on the card body does.
    void press();
    // What a tap on the delay line does (nothing while testing).
    void tapDelay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void subscribe();
    auto followName(std::optional<std::string>& told, bool& isThis);
    void setDelay(std::optional<std::int64_t> delay);
    void updateSpinner();
    [[nodiscard]] double nameBoxHeight(Measure& measure) const;

    StateContainer& container_;
    FrameClock* clock_;
    ProxyCardData data_;
    bool selected_ = false;
    bool marked_ = false;
    QString description_;
    std::optional<std::int64_t> delay_;
    std::optional<DelayLook> previousLook_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool pressOnDelay_ = false;
    bool binding_ = false;
    AnimationController* fade_;
    AnimationController* spinner_ = nullptr;
    Subscription selectedSub_, markSub_, descSub_, delaySub_;
    SharedDelays* sharedDelays_ = nullptr;
    bool delayShared_ = false;  // the current binding reads sharedDelays_
    // What the group subscriptions last told, kept so a rebind in the same
    // group compares instead of subscribing again.
    std::string subscribedGroup_;
    std::optional<std::string> selectedName_, markName_;
};

}  // namespace tessarin
