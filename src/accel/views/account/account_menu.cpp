/*
 * Builds a card with a heading, two fixed tiles and a list of rows chosen by the inputs, and
 * passes a click on to the callback given at construction. Free functions turn inputs into row
 * records; the card makes a button for each record and keeps both as a pair in shown_, tiles first
 * and rows after them, an order that lookups and rebuilds rely on. The buttons share text, chevron
 * and width arithmetic in a base class and supply their own box and text start. New inputs replace
 * the row widgets, while a resize of the tile strip decides how the tiles stand.
 */
#include "accel/views/account/account_menu.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

namespace {

using MenuS = AccountMenuStyle;

AccountMenuRow menuRow(AccountEntry entry, const char* title, const char* icon, const char* subtitle = "") {
    return {entry, QString::fromUtf8(title), QString::fromUtf8(subtitle), QString::fromLatin1(icon)};
}

// The icon box shared by rows and tiles.
void paintIconBox(QPainter& painter, const QRectF& box, const QString& icon) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::surfaceLow());
    painter.drawRoundedRect(box, MenuS::boxRadius, MenuS::boxRadius);
    // Centres the icon: a box of 36 and an icon of 20 give an inset of 8 on each side.
    const double inset = (box.width() - MenuS::iconSize) / 2;
    MaterialIcons::paint(painter, box.adjusted(inset, inset, -inset, -inset), icon, AppColors::featureText());
}

// A thin veil of the text colour, 8% while pressed and otherwise 4%. Callers paint it after the
// background and before the icon and texts, so it does not dim those.
void paintPressLayer(QPainter& painter, const QRectF& box, double radius, bool down) {
    QColor layer = AppColors::textPrimary();
    layer.setAlphaF(down ? 0.08f : 0.04f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(layer);
    painter.drawRoundedRect(box, radius, radius);
}

class MenuButton : public QAbstractButton {
public:
    explicit MenuButton(AccountMenuRow row) : row_(std::move(row)) {
        setText(row_.title);
        setAccessibleName(row_.title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Whether the title is cut at the present width.
    [[nodiscard]] bool titleCut() const {
        // Uses the same font and width as paintTexts, so the answer agrees with what is painted;
        // eliding returns the title unchanged when it fits.
        const int width = textWidth(box(), textLeft());
        return QFontMetrics(titleFont()).elidedText(row_.title, Qt::ElideRight, width) != row_.title;
    }

protected:
    // Painting reads underMouse(), so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    [[nodiscard]] virtual QRectF box() const = 0;
    // Where the texts start.
    [[nodiscard]] virtual double textLeft() const = 0;
    static QFont titleFont() { return authFont(MenuS::titlePixelSize, 500); }
    // Measured from the right end: a box ending at 300 puts the chevron at 300 - 12 - 20 = 268.
    static double chevronLeft(const QRectF& box) { return box.right() - MenuS::chevronInset - MenuS::chevronSize; }
    // A text starting at 52 with the chevron at 268 gets 268 - 52 - 8 = 208. Callers both measure
    // and elide with this value, so they must go through here.
    static int textWidth(const QRectF& box, double left) {
        return int(chevronLeft(box) - left - MenuS::chevronGap);
    }
    // Title and optional subtitle from `left`, the chevron at the right end.
    void paintTexts(QPainter& painter, const QRectF& box, double left) {
        const double right = chevronLeft(box);
        const int width = textWidth(box, left);
        const QFont titleFont = MenuButton::titleFont();
        const QFont subtitleFont = authFont(MenuS::subtitlePixelSize);
        const bool two = !row_.subtitle.isEmpty();
        const double titleHeight = QFontMetricsF(titleFont).height();
        // The 2 is the gap between the lines. It counts only with a subtitle, so a lone title is
        // centred by itself.
        const double subtitleHeight = two ? QFontMetricsF(subtitleFont).height() + 2 : 0;
        double top = box.center().y() - (titleHeight + subtitleHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(AppColors::textPrimary());
        painter.drawText(QRectF(left, top, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(row_.title, Qt::ElideRight, width));
        if (two) {
            painter.setFont(subtitleFont);
            painter.setPen(AppColors::textSecondary());
            // subtitleHeight includes the gap of 2, so the top moves down by it and the height
            // gives it back.
            painter.drawText(QRectF(left, top + titleHeight + 2, width, subtitleHeight - 2),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(subtitleFont).elidedText(row_.subtitle, Qt::ElideRight, width));
        }
        MaterialIcons::paint(painter,
                             QRectF(right, box.center().y() - MenuS::chevronSize / 2.0, MenuS::chevronSize,
                                    MenuS::chevronSize),
                             QStringLiteral("chevron_right"), AppColors::textTertiary());
    }
    AccountMenuRow row_;
};

// One row: icon box, texts, chevron, and the divider unless it is the last.
class MenuRowButton final : public MenuButton {
    static constexpr double kIconLeft = 4;

public:
    using MenuButton::MenuButton;
    // The vertical policy is Fixed, so this is the height the row gets; the width is a mere wish,
    // as the row expands.
    [[nodiscard]] QSize sizeHint() const override {
        return {240, row_.subtitle.isEmpty() ? MenuS::rowHeight : MenuS::rowHeightWithSubtitle};
    }

protected:
    // Leaves the bottom pixel to the divider, so the press layer stops above it and the contents
    // are centred in what remains.
    [[nodiscard]] QRectF box() const override { return QRectF(rect()).adjusted(0, 0, 0, row_.isLast ? 0 : -1); }
    [[nodiscard]] double textLeft() const override { return kIconLeft + MenuS::iconBox + MenuS::textGap; }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = this->box();
        if (underMouse() || isDown()) paintPressLayer(painter, box, 10, isDown());
        const QRectF icon(kIconLeft, box.center().y() - MenuS::iconBox / 2.0, MenuS::iconBox, MenuS::iconBox);
        paintIconBox(painter, icon, row_.icon);
        paintTexts(painter, box, textLeft());
        if (!row_.isLast) painter.fillRect(QRectF(MenuS::dividerIndent, height() - 1, width() - MenuS::dividerIndent, 1),
                                           AppColors::border());
    }
};

// A bordered tile on the low surface.
class MenuTileButton final : public MenuButton {
public:
    using MenuButton::MenuButton;
    [[nodiscard]] QSize sizeHint() const override { return {140, MenuS::tileHeight}; }
    // The width at which the whole title shows.
    [[nodiscard]] int fullWidth() const {
        // The reverse of textWidth. A title 56 wide needs 56 + 58 + 8 + 12 + 20 + 0.5 = 154.5,
        // rounded up to 155. At 155 the box ends at 154.5, the chevron starts at 122.5 and the
        // text gets 56.5, cut to 56, which just fits.
        const int title = QFontMetrics(titleFont()).horizontalAdvance(row_.title);
        // The box is inset by half the border on the right.
        return int(std::ceil(title + textLeft() + MenuS::chevronGap + MenuS::chevronInset + MenuS::chevronSize + 0.5));
    }

protected:
    // A pen 1 wide lies half on either side of its path; this inset keeps the border inside the
    // widget and on whole pixels.
    [[nodiscard]] QRectF box() const override { return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); }
    [[nodiscard]] double textLeft() const override {
        return MenuS::tileIconLeft + MenuS::iconBox + MenuS::textGap - 2;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = this->box();
        painter.setPen(QPen(AppColors::border(), 1));
        painter.setBrush(AppColors::surfaceLow());
        painter.drawRoundedRect(box, MenuS::tileRadius, MenuS::tileRadius);
        if (underMouse() || isDown()) paintPressLayer(painter, box, MenuS::tileRadius, isDown());
        const QRectF icon(MenuS::tileIconLeft, box.center().y() - MenuS::iconBox / 2.0, MenuS::iconBox,
                          MenuS::iconBox);
        // The tile already has the low surface colour that paintIconBox would use, so the icon box
        // takes the plain surface to stand out.
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::surface());
        painter.drawRoundedRect(icon, MenuS::boxRadius, MenuS::boxRadius);
        const double inset = (icon.width() - MenuS::iconSize) / 2;
        MaterialIcons::paint(painter, icon.adjusted(inset, inset, -inset, -inset), row_.icon, AppColors::featureText());
        paintTexts(painter, box, textLeft());
    }
};

}  // namespace

std::vector<AccountMenuRow> accountMenuTiles() {
    // AccountMenu takes the length of this list as the index in shown_ where the rows begin, so it
    // must be the same at each call.
    return {menuRow(AccountEntry::orders, "订单记录", "receipt_long"),
            menuRow(AccountEntry::traffic, "流量明细", "data_usage")};
}

std::vector<AccountMenuRow> accountMenuRows(const AccountMenuInputs& in) {
    std::vector<AccountMenuRow> rows;
    rows.push_back(menuRow(AccountEntry::tickets, "我的工单", "support_agent"));
    if (in.customerServiceUrl && !in.customerServiceUrl->isEmpty())
        rows.push_back(menuRow(AccountEntry::customerService, "在线客服", "chat_bubble"));
    if (!in.website.isEmpty()) rows.push_back(menuRow(AccountEntry::website, "官方网站", "language"));
    if (in.groupLink && !in.groupLink->isEmpty()) rows.push_back(menuRow(AccountEntry::group, "加入群组", "send"));
    rows.push_back(menuRow(AccountEntry::wallet, "我的钱包", "account_balance_wallet"));
    rows.push_back(menuRow(AccountEntry::invite, "邀请管理", "people"));
    rows.push_back(menuRow(AccountEntry::giftCard, "礼品卡兑换", "card_giftcard"));
    rows.push_back(menuRow(AccountEntry::overwrite, "自定义覆写", "tune", "自定义代理组与分流规则"));
    rows.push_back(menuRow(AccountEntry::tools, "工具箱", "build", "更多设置与功能"));
    AccountMenuRow update = menuRow(AccountEntry::checkUpdate, "检查更新", "system_update");
    update.subtitle = QStringLiteral("当前版本 v") + in.version;
    // This row is added without a condition, so the list always ends in a row without a divider. A
    // row put after it would have to take over the flag.
    update.isLast = true;
    rows.push_back(update);
    return rows;
}

AccountMenu::AccountMenu(std::function<void(AccountEntry)> onEntry, QWidget* parent)
    : ServiceCard(parent), onEntry_(std::move(onEntry)) {
    column_ = new QVBoxLayout(this);
    const int m = ServiceCardStyle::shadowMargin + MenuS::padding;
    column_->setContentsMargins(m, m, m, m);
    column_->setSpacing(0);

    auto* heading = new QWidget;
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(8);
    headingRow->addWidget(serviceIcon(QStringLiteral("headset_mic"), [] { return AppColors::textPrimary(); }, 20));
    auto* title = new QLabel(QStringLiteral("帮助与支持"));
    title->setFont(authFont(16, 700));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, AppColors::textPrimary());
    title->setPalette(palette);
    AppColors::follow(title);
    headingRow->addWidget(title, 1);
    column_->addWidget(heading);
    column_->addSpacing(MenuS::headingGap);

    tiles_ = new QWidget;
    tileRow_ = new QBoxLayout(QBoxLayout::LeftToRight, tiles_);
    tileRow_->setContentsMargins(0, 0, 0, 0);
    tileRow_->setSpacing(MenuS::tileGap);
    for (const AccountMenuRow& tile : accountMenuTiles()) {
        auto* button = new MenuTileButton(tile);
        // Copied out because tile refers into a temporary list that ends with the loop, while the
        // click handler lives on.
        const AccountEntry entry = tile.entry;
        connect(button, &QAbstractButton::clicked, this, [this, entry] { onEntry_(entry); });
        tileRow_->addWidget(button, 1);
        shown_.emplace_back(tile, button);
    }
    tiles_->installEventFilter(this);
    column_->addWidget(tiles_);
    column_->addSpacing(MenuS::headingGap - 4);
    // Builds from default inputs, so the unconditional rows are there before setInputs is first
    // called.
    rebuild();
}

void AccountMenu::setInputs(const AccountMenuInputs& inputs) {
    // Equal inputs keep the present row widgets, so the page can call this at each show without
    // making buttons anew.
    if (built_ && inputs == inputs_) return;
    inputs_ = inputs;
    rebuild();
}

// Row entries leave shown_ before their buttons are deleted, so button() and titleCut() do not
// meet a dead pointer.
void AccountMenu::rebuild() {
    built_ = true;
    // The tiles stay; the rows are built anew.
    shown_.erase(shown_.begin() + std::ptrdiff_t(accountMenuTiles().size()), shown_.end());
    // Deletion waits for the event loop, so a click still being delivered from an old row does not
    // lose its button.
    if (rows_) rows_->deleteLater();
    // Until that deletion the old list is still in the column; hidden, it takes no room beside the
    // new one.
    if (rows_) rows_->hide();
    rows_ = new QWidget;
    auto* list = new QVBoxLayout(rows_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const AccountMenuRow& row : accountMenuRows(inputs_)) {
        auto* button = new MenuRowButton(row);
        const AccountEntry entry = row.entry;
        connect(button, &QAbstractButton::clicked, this, [this, entry] { onEntry_(entry); });
        list->addWidget(button);
        shown_.emplace_back(row, button);
    }
    column_->addWidget(rows_);
}

bool AccountMenu::eventFilter(QObject* watched, QEvent* event) {
    // The event is watched, not consumed: the strip's own layout still has to handle the resize.
    if (watched == tiles_ && event->type() == QEvent::Resize) placeTiles();
    return ServiceCard::eventFilter(watched, event);
}

void AccountMenu::placeTiles() {
    // Side by side only while both titles fit; else one above the other, full width.
    int widest = 0;
    for (int i = 0; i < tileRow_->count(); ++i)
        if (auto* tile = dynamic_cast<MenuTileButton*>(tileRow_->itemAt(i)->widget()))
            widest = std::max(widest, tile->fullWidth());
    const int count = tileRow_->count();
    // The tiles share the width equally, so the wider one counts for both. Needs of 155 and 140
    // give 2 * 155 + 12 = 322: a strip of 322 keeps them side by side, 321 stacks them.
    const bool beside = count * widest + (count - 1) * MenuS::tileGap <= tiles_->width();
    const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The choice rests on the width and not on the present direction, so a further resize at the
    // same width changes nothing.
    if (tileRow_->direction() != direction) tileRow_->setDirection(direction);
}

bool AccountMenu::titleCut(AccountEntry entry) const {
    // For an entry not shown button() gives null, the cast keeps it null and the answer is false.
    auto* shown = dynamic_cast<MenuButton*>(button(entry));
    return shown && shown->titleCut();
}

QAbstractButton* AccountMenu::button(AccountEntry entry) const {
    for (const auto& [row, button] : shown_)
        if (row.entry == entry) return button;
    return nullptr;
}

std::vector<AccountMenuRow> AccountMenu::shownRows() const {
    std::vector<AccountMenuRow> out;
    for (std::size_t i = accountMenuTiles().size(); i < shown_.size(); ++i) out.push_back(shown_[i].first);
    return out;
}

}  // namespace tessarin
