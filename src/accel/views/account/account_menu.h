#pragma once

// The account page's help and support section: the heading, the two tiles
// and the rows whose conditions hold, on one service card. It only shows
// what it is given and reports which entry was tapped; the page decides
// what an entry does.
//
//   auto* menu = new AccountMenu([this](AccountEntry e) { onEntry(e); });
//   menu->setInputs(inputs);   // rebuilt when the inputs differ

#include "accel/views/kit/service_widgets.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace tessarin {

enum class AccountEntry {
    orders,
    traffic,
    tickets,
    customerService,
    website,
    group,
    wallet,
    invite,
    giftCard,
    overwrite,
    tools,
    checkUpdate,
};

// What decides the rows, read at each build of the page.
struct AccountMenuInputs {
    // The live-chat address; none hides its row.
    std::optional<QString> customerServiceUrl;
    // The official website; empty hides its row.
    QString website;
    // The group chat link; none or empty hides its row.
    std::optional<QString> groupLink;
    QString version;
    bool operator==(const AccountMenuInputs&) const = default;
};

struct AccountMenuRow {
    AccountEntry entry;
    QString title;
    QString subtitle;  // empty: none
    QString icon;
    bool isLast = false;  // no divider under it
};

// The two tiles at the top, in order.
[[nodiscard]] std::vector<AccountMenuRow> accountMenuTiles();
// The rows shown for these inputs, in order.
[[nodiscard]] std::vector<AccountMenuRow> accountMenuRows(const AccountMenuInputs& inputs);

struct AccountMenuStyle {
    static constexpr int padding = 20;
    static constexpr int headingGap = 16;
    static constexpr int tileGap = 12;
    static constexpr int tileHeight = 56;
    static constexpr int rowHeight = 56;
    static constexpr int rowHeightWithSubtitle = 64;
    static constexpr int iconBox = 36;
    static constexpr int iconSize = 20;
    static constexpr int textGap = 12;
    static constexpr int tileIconLeft = 12;
    static constexpr int chevronSize = 20;
    static constexpr int chevronInset = 12;
    static constexpr int chevronGap = 8;
    static constexpr int dividerIndent = 56;
    static constexpr double boxRadius = 10;
    static constexpr double tileRadius = 14;
    static constexpr int titlePixelSize = 14;
    static constexpr int subtitlePixelSize = 12;
};

class AccountMenu final : public ServiceCard {
    Q_OBJECT
public:
    explicit AccountMenu(std::function<void(AccountEntry)> onEntry, QWidget* parent = nullptr);

    // Rebuilds the rows when the inputs changed.
    void setInputs(const AccountMenuInputs& inputs);
    [[nodiscard]] const AccountMenuInputs& inputs() const { return inputs_; }
    // The tile or row of an entry, or none while it is not shown.
    [[nodiscard]] QAbstractButton* button(AccountEntry entry) const;
    // The rows on screen, in order.
    [[nodiscard]] std::vector<AccountMenuRow> shownRows() const;
    // Whether the entry's title is cut with an ellipsis at its present width.
    [[nodiscard]] bool titleCut(AccountEntry entry) const;
    [[nodiscard]] QBoxLayout* tileLayout() const { return tileRow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeTiles();

    std::function<void(AccountEntry)> onEntry_;
    AccountMenuInputs inputs_;
    bool built_ = false;
    QWidget* tiles_;
    QBoxLayout* tileRow_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* column_;
    std::vector<std::pair<AccountMenuRow, QAbstractButton*>> shown_;
};

}  // namespace tessarin
