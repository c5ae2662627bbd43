#pragma once

// The dashboard's cards: the two outbound-mode choosers, the TUN and
// system-proxy switches, traffic usage and network detection. None keeps
// state of its own: each watches a holder and writes through it.

#include "enum/enums.h"
#include "models/core_payloads.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tessarin {

class CommonCard;
class CommonSwitch;
class CommonTabBar;
class DonutChart;
class FadeThroughBox;
class ListItem;
class StateContainer;

// A two-letter country code as its flag ("us" and "US" alike); anything else as it is.
[[nodiscard]] QString countryCodeToEmoji(const QString& code);

// The rows a card spans in height.
[[nodiscard]] int dashboardTileRows(DashboardWidget widget);
// A new card of that kind over the container.
[[nodiscard]] QWidget* buildDashboardTile(DashboardWidget widget, StateContainer& container);

// The common frame: a plain card `rows` high.
class DashboardTile : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] CommonCard* card() const { return card_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    DashboardTile(StateContainer& container, int rows, const QString& title, const QString& icon,
                  std::function<void()> onPressed);
    // Fills the card below its header.
    void setContent(QWidget* content);
    StateContainer& container_;

private:
    int rows_;
    QWidget* body_;
    CommonCard* card_;
};

// Three radio rows: rule, global, direct.
class OutboundModeTile final : public DashboardTile {
    Q_OBJECT
public:
    explicit OutboundModeTile(StateContainer& container);
    [[nodiscard]] ListItem* row(Mode mode) const { return rows_.at(std::size_t(mode)); }

private:
    std::vector<ListItem*> rows_;
};

// The segmented chooser with an accent strip below.
class OutboundModeV2Tile final : public DashboardTile {
    Q_OBJECT
public:
    explicit OutboundModeV2Tile(StateContainer& container);
    [[nodiscard]] CommonTabBar* tabBar() const { return tabs_; }
    [[nodiscard]] QColor accent() const { return accent_; }

private:
    void applyMode(Mode mode);
    CommonTabBar* tabs_;
    QWidget* strip_;
    QColor accent_;
};

// A switch with "Options" beside it; the card opens the sheet of its rows.
class QuickSwitchTile final : public DashboardTile {
    Q_OBJECT
public:
    // tunButton or systemProxyButton.
    QuickSwitchTile(DashboardWidget kind, StateContainer& container);
    [[nodiscard]] CommonSwitch* switchControl() const { return switch_; }
    // The sheet body: the network rows this card offers.
    [[nodiscard]] QWidget* buildSheetBody() const;
    void openSheet();

private:
    DashboardWidget kind_;
    CommonSwitch* switch_;
};

// Upload and download since the start, as a donut with a legend and two figure lines.
class TrafficUsageTile final : public DashboardTile {
    Q_OBJECT
public:
    explicit TrafficUsageTile(StateContainer& container);
    [[nodiscard]] DonutChart* chart() const { return chart_; }
    [[nodiscard]] bool legendShown() const;
    // The figure lines as drawn: value and unit.
    [[nodiscard]] std::pair<QString, QString> upText() const;
    [[nodiscard]] std::pair<QString, QString> downText() const;

private:
    void refresh();
    DonutChart* chart_;
    QWidget* legend_;
    QWidget* up_;
    QWidget* down_;
};

// The public IP and its country's flag, a loading star or "Timeout".
class NetworkDetectionTile final : public DashboardTile {
    Q_OBJECT
public:
    explicit NetworkDetectionTile(StateContainer& container);
    // "flag:<text>" or "icon"; and "ip:<text>", "loading" or "timeout".
    [[nodiscard]] QString leadingKey() const;
    [[nodiscard]] QString bottomKey() const;
    [[nodiscard]] QWidget* infoButton() const { return info_; }

private:
    FadeThroughBox* leading_;
    FadeThroughBox* bottom_;
    QWidget* info_;
};

}  // namespace tessarin
